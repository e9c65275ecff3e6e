#!/usr/bin/env bash
# The map page in headless Chromium with the software canvas (map_page.py):
# for a town of 32,767 buildings and a file of 250,000 in one section (the
# test's town generator), the first picture after navigation, the median time
# from an input event to the frame that shows it for a zoom step, a pan move
# and a shift-drag over about 1,000 objects (released at once, and after the
# pointer rests), and the JS heap plus array buffers; then whether each goal
# was met. With SC1BENCH_BASELINE set to another build folder, that build's
# pages are measured too, side by side.
#
#   bench/map_page.sh BUILD_DIR
#   SC1BENCH_BASELINE=OTHER_BUILD bench/map_page.sh BUILD_DIR
#
# Needs chromium, chromium-driver and python3-selenium (tools/install_dependencies.sh --tests).
set -euo pipefail
usage="usage: map_page.sh BUILD_DIR"
build=$(realpath "${1:?$usage}")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/figures.sh
. "$here/figures.sh"
require_built "$build/sc1resize" "$build/tests/make_town"
work=$(mktemp -d "${TMPDIR:-/tmp}/sc1mappage.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/tests/make_town" "$work/TOWN.sc1" 32767
"$build/tests/make_town" "$work/BIG.sc1" 250000
pages=()
for name in TOWN BIG; do
  "$build/sc1resize" --list "$work/$name" --format html >"$work/$name.html"
  pages+=("$name=$work/$name.html")
  if [[ -n ${SC1BENCH_BASELINE:-} ]]; then
    "$(realpath "$SC1BENCH_BASELINE")/sc1resize" --list "$work/$name" --format html >"$work/${name}_baseline.html"
    pages+=("${name}_baseline=$work/${name}_baseline.html")
  fi
done
python3 "$here/map_page.py" "$here/../tools" "${pages[@]}" | tee "$work/figures"
figure() { awk -v n="$1" -v f="$2" '$1 == n && $2 == f { print $3 }' "$work/figures"; }
echo
echo "Goals met, judged $(machine):"
printf '250,000: zoom %s, pan %s (16.7 ms), shift-drag %s and rested %s (50 ms), first picture %s (1000 ms), %s\n' \
  "$(within "$(figure BIG zoom_ms)" 16.7)" "$(within "$(figure BIG pan_ms)" 16.7)" \
  "$(within "$(figure BIG shift_drag_ms)" 50)" "$(within "$(figure BIG shift_drag_rested_ms)" 50)" \
  "$(within "$(figure BIG first_picture_ms)" 1000)" "memory $(within "$(figure BIG memory_mib)" 64) (64 MiB)"
printf 'town: zoom %s, pan %s, shift-drag %s and rested %s (8 ms), first picture %s (300 ms)\n' \
  "$(within "$(figure TOWN zoom_ms)" 8)" "$(within "$(figure TOWN pan_ms)" 8)" \
  "$(within "$(figure TOWN shift_drag_ms)" 8)" "$(within "$(figure TOWN shift_drag_rested_ms)" 8)" \
  "$(within "$(figure TOWN first_picture_ms)" 300)"
