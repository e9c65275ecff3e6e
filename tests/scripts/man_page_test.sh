#!/bin/sh
# Renders the manual page as man would show it; any warning from the formatter fails.
# Exit 77 tells CTest the test was skipped.
page=$1
if ! command -v man >/dev/null 2>&1; then
  echo "man is not installed: skipping" >&2
  exit 77
fi
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings" >&2
  exit 1
fi
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
# The kind's name in quotes is an argument to type as it stands: no width may
# break it, nor put a hyphen into it.
for width in 64 72 80 96; do
  MANWIDTH=$width man -l "$page" 2>/dev/null | tr '\n' ' ' | tr -s ' ' |
    grep -q -- 'is the same as --kind "coniferous tree", which' || {
    echo "--kind \"coniferous tree\" is broken at $width columns" >&2; exit 1; }
done
for heading in SYNOPSIS DESCRIPTION DIALOGUE "COMMAND-LINE EDITS" LISTINGS MAP COMPARE "EXIT STATUS" EXAMPLES; do
  printf '%s\n' "$text" | grep -q "^$heading" || { echo "no $heading section" >&2; exit 1; }
done

# The examples run as printed, on the example file.
binary_dir=$2
make_example=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fresh() {
  rm -rf "$work/run" && mkdir "$work/run" && "$make_example" "$work/run/FIELD.sc1"
}

printf '%s\n' "$text" | sed -n 's/^ *\(printf .*| sc1resize\)$/\1/p' > examples
[ -s examples ] || { echo "no scripted examples found" >&2; exit 1; }
while IFS= read -r example; do
  fresh || exit 1
  (cd run && PATH="$binary_dir:$PATH" sh -c "$example" >/dev/null 2>&1) || { printf "failed: %s\n" "$example" >&2; exit 1; }
  [ -f run/FIELD_.sc1 ] && ! cmp -s run/FIELD.sc1 run/FIELD_.sc1 || { printf "changed nothing: %s\n" "$example" >&2; exit 1; }
done < examples

# The command-line examples: a line "$ sc1resize ..." and the output shown under
# it, up to the next command or the end of the indented block. Each is run in a
# fresh folder and must print what is shown, runs of blanks counting as one.
mkdir commands
printf '%s\n' "$text" | awk -v dir=commands '
  /^ *\$ sc1resize / {
    n++; match($0, /^ */); indent = RLENGTH
    cmd = substr($0, indent + 3)
    print cmd > (dir "/" n ".cmd"); close(dir "/" n ".cmd")
    printf "" > (dir "/" n ".out"); inside = 1; blanks = 0; next
  }
  inside && /^$/ { blanks++; next }
  inside {
    match($0, /^ */)
    if (RLENGTH < indent) { inside = 0; next }
    for (; blanks > 0; blanks--) print "" >> (dir "/" n ".out")
    print substr($0, indent + 1) >> (dir "/" n ".out")
  }
'
ls commands/*.cmd >/dev/null 2>&1 || { echo "no command-line examples found" >&2; exit 1; }
listed=0
edited=0
compared=0
for command in commands/*.cmd; do
  example=$(cat "$command")
  shown=${command%.cmd}.out
  fresh || exit 1
  # A comparison follows the first scripted example, and finds what it changed.
  wanted=0
  case $example in
    *--compare*)
      (cd run && PATH="$binary_dir:$PATH" sh -c "$(head -1 "$work/examples")" >/dev/null 2>&1) || exit 1
      wanted=1
      compared=$((compared + 1))
      ;;
  esac
  (cd run && PATH="$binary_dir:$PATH" sh -c "$example") > printed 2>errors
  status=$?
  [ $status -eq $wanted ] || {
    printf "failed with status %s: %s\n" "$status" "$example" >&2; cat errors >&2; exit 1; }
  if [ -s "$shown" ]; then
    tr -s ' \t' '  ' < printed > printed.squeezed
    tr -s ' \t' '  ' < "$shown" > shown.squeezed
    cmp -s printed.squeezed shown.squeezed || {
      printf "prints otherwise than shown: %s\n" "$example" >&2; diff shown.squeezed printed.squeezed >&2; exit 1; }
  fi
  case $example in
    *--list*) listed=$((listed + 1)) ;;
  esac
  # An edit leaves the file its summary names, changed; a dry run none.
  written=$(sed -n 's/^\([^ ]*\) written: .*/\1/p' printed | tail -1)
  if [ -n "$written" ]; then
    [ -f "run/$written" ] && ! cmp -s run/FIELD.sc1 "run/$written" || {
      printf "wrote no changed %s: %s\n" "$written" "$example" >&2; exit 1; }
    edited=$((edited + 1))
  fi
  if grep -q 'not written (dry run)' printed && [ "$(ls run)" != "FIELD.sc1" ]; then
    printf "a dry run wrote: %s\n" "$example" >&2; exit 1
  fi
  case $example in
    *"> FIELD.svg")
      grep -q '^<svg ' run/FIELD.svg && tail -1 run/FIELD.svg | grep -q '^</svg>$' || {
        printf "no SVG document: %s\n" "$example" >&2; exit 1; }
      if command -v xmllint >/dev/null 2>&1; then
        xmllint --noout run/FIELD.svg || { printf "not well-formed: %s\n" "$example" >&2; exit 1; }
      fi
      ;;
    *"> FIELD.json")
      [ -s run/FIELD.json ] && grep -q '^{"file":"FIELD.sc1","objects":\[$' run/FIELD.json && tail -1 run/FIELD.json | grep -q '^]}$' || {
        printf "no JSON document: %s\n" "$example" >&2; exit 1; }
      ;;
  esac
done
[ "$listed" -ge 2 ] && [ "$edited" -ge 2 ] && [ "$compared" -ge 1 ] || { echo "too few listing or edit examples ran" >&2; exit 1; }
