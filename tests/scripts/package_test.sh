#!/bin/sh
# Builds the Debian package into a temporary folder and reads the description
# that apt shows: it names each thing the program does beside the dialogue, and
# every option it names is one the program's help lists. Exit 77 tells CTest
# the test was skipped.
#
#   package_test.sh CPACK CPACK_CONFIG BINARY
cpack=$1
config=$2
binary=$3
for tool in "$cpack" dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipping" >&2; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" -G DEB --config "$config" -B "$work" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
description=$(dpkg-deb -f "$work"/*.deb Description) || exit 1
failed=0
for what in dialogue --enlarge --reduce --apply --in-place --list TSV JSON "SVG map" --compare; do
  printf '%s\n' "$description" | tr '\n' ' ' | tr -s ' ' | grep -qF -- "$what" || {
    printf 'the description does not name %s\n' "$what" >&2; failed=1; }
done
"$binary" --help >"$work/help"
for option in $(printf '%s\n' "$description" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "^  \(-.,\)\{0,1\}$option\b" "$work/help" || {
    printf 'the description names %s, which the program does not take\n' "$option" >&2; failed=1; }
done
[ $failed -eq 0 ] || { printf 'the description:\n%s\n' "$description" >&2; exit 1; }
