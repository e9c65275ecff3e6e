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

# The examples run as printed, in the order printed, in one folder that starts
# with the example file: each from what the ones before it left. A scripted
# dialogue ("printf ... | sc1resize") must change or make a scenery file; a
# command line ("$ sc1resize ...") must print what is shown under it, up to the
# next example or the end of the indented block, runs of blanks counting as one.
binary_dir=$2
make_example=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Each form of the help's usage is a form of the SYNOPSIS, with the same
# options, and each option of the help has its entry under OPTIONS. A form is
# told by its first option; its options are listed sorted, after a colon.
forms() {
  awk -v start="$1" '
    inside && (/^$/ || /^[A-Z]/) { exit }
    !inside && $0 ~ "^" start { inside = 1; sub("^" start, "") }
    inside {
      sub(/^ +/, "")
      # The help names the destinations once, as DESTINATION.
      if (sub(/^DESTINATION: */, "")) { destination = $0; next }
      # The area is named [AREA] in both, and told in words of its own.
      if (/^AREA:/) { area = 1; next }
      if (area && $0 !~ /^sc1resize/) next
      area = 0
      if ($0 ~ /^sc1resize/) n++
      form[n] = form[n] " " $0
    }
    END { for (i = 1; i <= n; i++) { f = form[i]; gsub(/\[DESTINATION\]/, destination, f); print f } }' |
    while IFS= read -r form; do
      options=$(printf '%s\n' "$form" | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ')
      printf '%s: %s\n' "$(printf '%s\n' "$form" | grep -o -- '--[a-z][a-z-]*' | head -1)" "$options"
    done | sort
}
"$binary_dir/sc1resize" --help >help
forms Usage: <help >forms.help
printf '%s\n' "$text" | forms SYNOPSIS >forms.page
diff forms.help forms.page >&2 || { echo "the SYNOPSIS differs from the forms that --help shows" >&2; exit 1; }
entries=$(printf '%s\n' "$text" | sed -n '/^OPTIONS/,/^[A-Z]/s/^       \(-.*\)$/\1/p')
for option in $(sed -n '/^Options:/,/^$/p' help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  printf '%s\n' "$entries" | grep -q -- "$option\b" || { echo "OPTIONS has no entry for $option" >&2; exit 1; }
done
mkdir run examples
"$make_example" "$work/run/FIELD.sc1" || exit 1

printf '%s\n' "$text" | sed -n '/^EXAMPLES/,$p' | awk -v dir=examples '
  function start(kind, text) {
    n++; name = sprintf("%s/%03d", dir, n)
    print text > (name ".cmd"); close(name ".cmd")
    print kind > (name ".kind"); close(name ".kind")
    printf "" > (name ".out")
  }
  /^ *printf .*\| sc1resize$/ { sub(/^ */, ""); start("script", $0); inside = 0; next }
  /^ *\$ sc1resize / {
    match($0, /^ */); indent = RLENGTH
    start("command", substr($0, indent + 3)); inside = 1; blanks = 0; next
  }
  inside && /^$/ { blanks++; next }
  inside {
    match($0, /^ */)
    if (RLENGTH < indent) { inside = 0; next }
    for (; blanks > 0; blanks--) print "" >> (name ".out")
    print substr($0, indent + 1) >> (name ".out")
  }
'
ls examples/*.cmd >/dev/null 2>&1 || { echo "no examples found" >&2; exit 1; }
scripted=0
listed=0
edited=0
compared=0
for command in examples/*.cmd; do
  example=$(cat "$command")
  kind=$(cat "${command%.cmd}.kind")
  shown=${command%.cmd}.out
  before=$(cd run && cksum ./*.sc1)
  if [ "$kind" = script ]; then
    (cd run && PATH="$binary_dir:$PATH" sh -c "$example" >/dev/null 2>&1) || { printf "failed: %s\n" "$example" >&2; exit 1; }
    [ "$(cd run && cksum ./*.sc1)" != "$before" ] || { printf "changed nothing: %s\n" "$example" >&2; exit 1; }
    scripted=$((scripted + 1))
    continue
  fi
  # A comparison of files that differ ends with status 1, as cmp does.
  wanted=0
  case $example in
    *--compare*) wanted=1 compared=$((compared + 1)) ;;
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
  # An edit leaves the file its summary names, other than the input; a dry
  # run changes no file.
  written=$(sed -n 's/^\([^ ]*\) written: .*/\1/p' printed | tail -1)
  if [ -n "$written" ]; then
    [ -f "run/$written" ] && ! cmp -s run/FIELD.sc1 "run/$written" || {
      printf "wrote no changed %s: %s\n" "$written" "$example" >&2; exit 1; }
    edited=$((edited + 1))
  fi
  if grep -q 'not written (dry run)' printed && [ "$(cd run && cksum ./*.sc1)" != "$before" ]; then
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
[ "$scripted" -ge 2 ] && [ "$listed" -ge 2 ] && [ "$edited" -ge 2 ] && [ "$compared" -ge 1 ] || {
  echo "too few examples ran" >&2; exit 1; }
echo "$scripted scripted, $listed listings, $edited edits, $compared comparisons run in order"
