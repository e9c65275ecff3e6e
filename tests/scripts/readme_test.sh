#!/bin/sh
# Runs the README's examples as written. An example is an indented line that
# starts with "$ "; the indented lines after it, up to the next example or the
# end of the block, are what it shows, and each of them ("..." aside) must be in
# what it prints. Each runs in a fresh folder laid out as the source tree is
# after the README's first command: build/sc1resize and build/example/FIELD.sc1.
#
#   readme_test.sh README BINARY MAKE_EXAMPLE
readme=$1
binary=$2
make_example=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sed -n 's/^    \(.*\)$/\1/p; s/^$/$END/p' "$readme" > "$work/blocks"
examples=0
failed=0

run_example() {
  rm -rf "$work/tree" && mkdir -p "$work/tree/build/example"
  ln -s "$binary" "$work/tree/build/sc1resize"
  "$make_example" "$work/tree/build/example/FIELD.sc1" || exit 1
  (cd "$work/tree" && sh -c "$1" </dev/null >"$work/out" 2>&1)
  status=$?
  examples=$((examples + 1))
  if [ $status -ne 0 ]; then
    printf 'failed with status %s: %s\n' "$status" "$1" >&2
    sed 's/^/  | /' "$work/out" >&2
    failed=$((failed + 1))
    return
  fi
  while IFS= read -r shown; do
    [ "$shown" = "..." ] && continue
    if ! grep -qxF -- "$shown" "$work/out"; then
      printf 'not printed by %s:\n  %s\n' "$1" "$shown" >&2
      failed=$((failed + 1))
    fi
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

echo "$examples examples run, $failed failures"
[ $examples -gt 0 ] && [ $failed -eq 0 ]
