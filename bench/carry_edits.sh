#!/usr/bin/env bash
# Times --apply --match place of a plan that names every building of a file
# by its place (the listing of the file, every ScaleCode set) against cp of
# the file followed by sync of the copy, and against the same plan applied by
# offset; shows each one's peak memory, then whether each goal was met.
#
#   bench/carry_edits.sh BUILD_DIR [RUNS] [SIZE]
#
# The defaults are 5 runs over a file of 256M (a K, M or G suffix gives powers
# of 1024), whose Building section holds 32767 records. Times are medians,
# from the page cache; the runs take turns at going first. The files are made
# in a temporary folder under $TMPDIR, which needs three times SIZE free.
set -euo pipefail
usage="usage: carry_edits.sh BUILD_DIR [RUNS] [SIZE]"
build=$(realpath "${1:?$usage}")
runs=${2:-5}
size=$(numfmt --from=iec "${3:-256M}")

program=$build/sc1resize
measure=$build/bench/measure_run
# shellcheck source=bench/figures.sh
. "$(dirname "$0")/figures.sh"
exec </dev/null  # nothing timed here reads standard input
require_built "$program" "$measure" "$build/bench/make_bench_scenery"

work=$(mktemp -d "${TMPDIR:-/tmp}/sc1carry.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
last=$("$build/bench/make_bench_scenery" "$size" B.sc1)
sync B.sc1
"$program" --list B --format tsv | awk -F'\t' -v OFS='\t' 'NR == 1 || $1 == 9 { if (NR > 1) $8 = 6; print }' >plan.tsv
rows=$(($(wc -l <plan.tsv) - 1))

# The output is gone and on the disk as gone before each timed run.
clean() {
  rm -f C.sc1 B_.sc1
  sync -f .
}

# Once before the timing: by place the same bytes as by offset.
"$program" --apply plan.tsv --match place --quiet --output PLACE B >/dev/null
"$program" --apply plan.tsv --quiet B >/dev/null
cmp -s B.sc1 B_.sc1 && { echo "carry_edits.sh: the plan changed nothing" >&2; exit 1; }
cmp -s PLACE.sc1 B_.sc1 || { echo "carry_edits.sh: by place and by offset differ" >&2; exit 1; }
rm -f PLACE.sc1

# Each timed run starts from the same: no output, its removal on the disk.
both_wall=() place_wall=() place_peak=() offset_wall=() offset_peak=()
byPlace() {
  clean
  timed "$program" --apply plan.tsv --match place --quiet B
  place_wall+=("$wall") place_peak+=("$rss")
}
for ((run = 0; run < runs; run++)); do
  ((run % 2)) && byPlace
  clean
  timed cp B.sc1 C.sc1
  copy=$wall
  timed sync C.sc1
  both_wall+=($((copy + wall)))
  ((run % 2)) || byPlace
  clean
  timed "$program" --apply plan.tsv --quiet B
  offset_wall+=("$wall") offset_peak+=("$rss")
done
clean

# SC1BENCH_RAW=1 shows every run's time too.
[[ -n ${SC1BENCH_RAW:-} ]] && printf 'runs (us): cp+sync %s | place %s | offset %s\n' "${both_wall[*]}" "${place_wall[*]}" \
  "${offset_wall[*]}"
both_us=$(printf '%s\n' "${both_wall[@]}" | median)
place_us=$(printf '%s\n' "${place_wall[@]}" | median)
offset_us=$(printf '%s\n' "${offset_wall[@]}" | median)
place_kib=$(printf '%s\n' "${place_peak[@]}" | sort -n | tail -1)
offset_kib=$(printf '%s\n' "${offset_peak[@]}" | sort -n | tail -1)
printf 'a plan of %s rows (every building, 9:1-%s) applied to a file of %s bytes\n' "$rows" "$last" "$(stat -c %s B.sc1)"
printf '%12s %12s %8s %10s %12s %8s %10s\n' "cp+sync ms" "place ms" "/c+s" "peak KiB" "offset ms" "/c+s" "peak KiB"
printf '%12s %12s %8s %10s %12s %8s %10s\n' "$(ms "$both_us")" "$(ms "$place_us")" "$(ratio "$place_us" "$both_us")" \
  "$place_kib" "$(ms "$offset_us")" "$(ratio "$offset_us" "$both_us")" "$offset_kib"
echo
printf '%18s %14s\n' "place<=1.25x c+s" "peak<16 MiB"
printf '%18s %14s\n' "$(within "$place_us" "$(awk -v b="$both_us" 'BEGIN { print 1.25 * b }')")" \
  "$(within "$place_kib" 16383)"
