#!/bin/sh
# Runs the examples of the README (or of a page under doc/) as written, one
# after the other in the order they are printed, each from what the ones
# before it left, as a reader would type them. An example is an indented line
# that starts with "$ "; the indented lines after it, up to the next example or
# the end of the block, are what it shows: each of them ("..." aside) must be
# in what it prints, in the order shown. They run in a folder laid out as the
# source tree is after the README's first command and the session it shows:
# build/sc1resize, build/make_example, build/example/FIELD.sc1 and the
# session's build/example/FIELD_.sc1. What they print is compared without the
# bold switches, which a terminal shows as bold; what they write must stay
# under build/, where git does not see it.
#
#   readme_test.sh README BINARY MAKE_EXAMPLE
readme=$1
binary=$2
make_example=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
escape=$(printf '\033')

sed -n 's/^    \(.*\)$/\1/p; s/^$/$END/p' "$readme" > "$work/blocks"
examples=0
failed=0

mkdir -p "$work/tree/build/example"
ln -s "$binary" "$work/tree/build/sc1resize"
ln -s "$make_example" "$work/tree/build/make_example"
"$make_example" "$work/tree/build/example/FIELD.sc1" || exit 1
(cd "$work/tree/build/example" && printf 'FIELD\n9\n3\ny\nE\n16\n10\n\n0\n\n' | ../sc1resize >/dev/null 2>&1) || exit 1

run_example() {
  (cd "$work/tree" && sh -c "$1" </dev/null >"$work/printed" 2>&1)
  status=$?
  sed "s/$escape\[[0-9;]*m//g" "$work/printed" >"$work/out"
  examples=$((examples + 1))
  if [ $status -ne 0 ]; then
    printf 'failed with status %s: %s\n' "$status" "$1" >&2
    sed 's/^/  | /' "$work/out" >&2
    failed=$((failed + 1))
    return
  fi
  # Each shown line must come after the one before it.
  cp "$work/out" "$work/rest"
  while IFS= read -r shown; do
    [ "$shown" = "..." ] && continue
    at=$(grep -nxF -m1 -- "$shown" "$work/rest" | cut -d: -f1)
    if [ -z "$at" ]; then
      printf 'not printed by %s, or not in this order:\n  %s\n' "$1" "$shown" >&2
      sed 's/^/  | /' "$work/out" >&2
      failed=$((failed + 1))
      break
    fi
    tail -n +"$((at + 1))" "$work/rest" >"$work/rest.new" && mv "$work/rest.new" "$work/rest"
  done <"$work/shown"
}

command=""
: >"$work/shown"
while IFS= read -r line; do
  case $line in
    '$ '*|'$END')
      [ -n "$command" ] && run_example "$command"
      command=""
      : >"$work/shown"
      [ "$line" != '$END' ] && command=${line#'$ '}
      ;;
    *) [ -n "$command" ] && printf '%s\n' "$line" >>"$work/shown" ;;
  esac
done <"$work/blocks"
[ -n "$command" ] && run_example "$command"

# Each kind has two codes, and a file may store either: an example that picks
# buildings by one code misses the others of its kind.
if grep -n '^    \$ .*kind_code *== *[0-9]' "$readme" >&2; then
  echo "an example picks a kind by one of its two codes; pick it by its name, or with --kind" >&2
  failed=$((failed + 1))
fi

outside=$(cd "$work/tree" && find . -mindepth 1 -maxdepth 1 ! -name build)
if [ -n "$outside" ]; then
  printf 'the examples wrote outside build/:\n%s\n' "$outside" >&2
  failed=$((failed + 1))
fi

echo "$examples examples run, $failed failures"
[ $examples -gt 0 ] && [ $failed -eq 0 ]
