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
for heading in SYNOPSIS DESCRIPTION DIALOGUE "EXIT STATUS" EXAMPLES; do
  printf '%s\n' "$text" | grep -q "^$heading" || { echo "no $heading section" >&2; exit 1; }
done

# The examples run as printed, on the example file.
binary_dir=$2
make_example=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
printf '%s\n' "$text" | sed -n 's/^ *\(printf .*| sc1resize\)$/\1/p' > examples
[ -s examples ] || { echo "no scripted examples found" >&2; exit 1; }
while IFS= read -r example; do
  "$make_example" FIELD.sc1 && rm -f FIELD_.sc1
  PATH="$binary_dir:$PATH" sh -c "$example" >/dev/null 2>&1 || { printf "failed: %s\n" "$example" >&2; exit 1; }
  [ -f FIELD_.sc1 ] && ! cmp -s FIELD.sc1 FIELD_.sc1 || { printf "changed nothing: %s\n" "$example" >&2; exit 1; }
done < examples
