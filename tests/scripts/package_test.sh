#!/bin/sh
# Builds the Debian package into a temporary folder and reads the description
# that apt shows: it names each thing the program does beside the dialogue, and
# every option it names is one the program's help lists. The package holds the
# README and every page of SOURCE/doc, where the README's links lead. Exit 77
# tells CTest the test was skipped.
#
#   package_test.sh CPACK CPACK_CONFIG BINARY SOURCE
cpack=$1
config=$2
binary=$3
source=$4
for tool in "$cpack" dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipping" >&2; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" -G DEB --config "$config" -B "$work" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
description=$(dpkg-deb -f "$work"/*.deb Description) || exit 1
failed=0
for what in dialogue --enlarge --reduce --apply --in-place --list TSV JSON "SVG map" "HTML page" --compare; do
  printf '%s\n' "$description" | tr '\n' ' ' | tr -s ' ' | grep -qF -- "$what" || {
    printf 'the description does not name %s\n' "$what" >&2; failed=1; }
done
"$binary" --help >"$work/help"
for option in $(printf '%s\n' "$description" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "^  \(-.,\)\{0,1\}$option\b" "$work/help" || {
    printf 'the description names %s, which the program does not take\n' "$option" >&2; failed=1; }
done
[ $failed -eq 0 ] || { printf 'the description:\n%s\n' "$description" >&2; exit 1; }

dpkg-deb -c "$work"/*.deb | awk '{ print $NF }' >"$work/contents" || exit 1
docs=./usr/share/doc/sc1resize
for page in README.md $(cd "$source" && ls doc/*.md doc/*.png); do
  grep -qxF -- "$docs/$page" "$work/contents" || { printf 'the package lacks %s\n' "$docs/$page" >&2; failed=1; }
done
[ $failed -eq 0 ] || { sed 's/^/  | /' "$work/contents" >&2; exit 1; }
