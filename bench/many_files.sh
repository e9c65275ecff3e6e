#!/usr/bin/env bash
# Times one run over a folder of many scenery files (every building of each
# enlarged into --output-dir, each one's line told) against cp -r of the
# folder followed by sync, with the default jobs and with one, and against the
# shell loop that makes the last building's edit one file at a time; then the
# peak memory of the same run over ten times the files of a tenth the size;
# then whether each goal was met. With SC1BENCH_BASELINE set to another build
# folder, that build's program is timed too, side by side, each round running
# both.
#
#   bench/many_files.sh BUILD_DIR [RUNS] [FILES] [SIZE]
#   SC1BENCH_BASELINE=OTHER_BUILD bench/many_files.sh BUILD_DIR
#
# The defaults are 3 runs of 2000 files of 100K (a K, M or G suffix gives
# powers of 1024), and 20000 files of 10K for the peak. Times are medians,
# from the page cache; the reports go to the null device; the loop is timed
# once, as it is slow. The files are made in a temporary folder under $TMPDIR.
set -euo pipefail
usage="usage: many_files.sh BUILD_DIR [RUNS] [FILES] [SIZE]"
build=$(realpath "${1:?$usage}")
runs=${2:-3}
files=${3:-2000}
size=$(numfmt --from=iec "${4:-100K}")
peak_files=$((files * 10))
peak_size=$((size / 10))

measure=$build/bench/measure_run
# shellcheck source=bench/figures.sh
. "$(dirname "$0")/figures.sh"
exec </dev/null  # nothing timed here reads standard input
programs=("$build/sc1resize")
labels=("this build")
if [[ -n ${SC1BENCH_BASELINE:-} ]]; then
  programs+=("$(realpath "$SC1BENCH_BASELINE")/sc1resize")
  labels+=("baseline")
fi
require_built "${programs[@]}" "$measure" "$build/bench/make_bench_scenery"

work=$(mktemp -d "${TMPDIR:-/tmp}/sc1many.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# folder count size: count copies of one file; prints its last building's number.
make_folder() {
  mkdir "$1"
  local last
  last=$("$build/bench/make_bench_scenery" "$3" one.sc1)
  for ((i = 1; i <= $2; i++)); do cp one.sc1 "$1/F$(printf '%05d' "$i").sc1"; done
  rm one.sc1
  echo "$last"
}
last=$(make_folder src "$files" "$size")
sync

# The output folder is gone and on the disk as gone before each timed run.
clean() {
  rm -rf out copy
  sync
}

# The run measured: every building's line told.
edit_all() { timed "$1" --enlarge 4 --range 10 --select 9 "${@:3}" --output-dir out "$2"/*.sc1; }

checked() {
  if [[ $(find out -name '*.sc1' | wc -l) -ne $1 ]] || cmp -s "$2" out/F00001.sc1; then
    echo "many_files.sh: the run did not edit every file" >&2
    exit 1
  fi
}

copy_wall=()
declare -A many_wall many_cpu many_peak one_wall one_peak
for ((run = 0; run < runs; run++)); do
  clean
  timed sh -c 'cp -r src copy && sync'
  copy_wall+=("$wall")
  for p in "${!programs[@]}"; do
    clean
    edit_all "${programs[$p]}" src
    checked "$files" src/F00001.sc1
    many_wall[$p]+="$wall " many_cpu[$p]+="$cpu " many_peak[$p]+="$rss "
    clean
    edit_all "${programs[$p]}" src --jobs 1
    checked "$files" src/F00001.sc1
    one_wall[$p]+="$wall " one_peak[$p]+="$rss "
  done
done
clean
# The same edit one file at a time, in a shell loop as a user would type it.
timed sh -c 'for f in src/*.sc1; do "$1" --enlarge 16 --range 10 --output-dir out "$f" "9:$2" || exit 1; done' \
  loop "${programs[0]}" "$last"
loop_us=$wall
clean
rm -rf src

make_folder many "$peak_files" "$peak_size" >/dev/null
sync
declare -A peak_many peak_one
for p in "${!programs[@]}"; do
  clean
  edit_all "${programs[$p]}" many
  peak_many[$p]=$rss
  clean
  edit_all "${programs[$p]}" many --jobs 1
  peak_one[$p]=$rss
done
clean

copy_us=$(printf '%s\n' "${copy_wall[@]}" | median)
printf '%s files of %s bytes, every building enlarged into --output-dir, each one'"'"'s line told\n' "$files" "$size"
printf 'cp -r + sync: %s ms\n' "$(ms "$copy_us")"
printf '%-11s %10s %10s %8s %12s %8s %9s %11s %11s\n' "" "run ms" "cpu ms" "/c+s" "--jobs 1 ms" "/c+s" "peak KiB" \
  "$peak_files: KiB" "--jobs 1"
for p in "${!programs[@]}"; do
  run_us=$(numbers "${many_wall[$p]}" | median)
  one_us=$(numbers "${one_wall[$p]}" | median)
  peak_kib=$(numbers "${many_peak[$p]} ${one_peak[$p]}" | sort -n | tail -1)
  printf '%-11s %10s %10s %8s %12s %8s %9s %11s %11s\n' "${labels[$p]}" "$(ms "$run_us")" \
    "$(ms "$(numbers "${many_cpu[$p]}" | median)")" "$(ratio "$run_us" "$copy_us")" "$(ms "$one_us")" \
    "$(ratio "$one_us" "$copy_us")" "$peak_kib" "${peak_many[$p]}" "${peak_one[$p]}"
  if ((p == 0)); then
    verdicts=("$(within "$run_us" "$(awk -v c="$copy_us" 'BEGIN { print 1.3 * c }')")"
      "$(within "$one_us" "$(awk -v c="$copy_us" 'BEGIN { print 2 * c }')")"
      "$(within "$(awk -v r="$run_us" 'BEGIN { print 5 * r }')" "$loop_us")"
      "$(within "$(printf '%s\n' "${peak_many[$p]}" "${peak_one[$p]}" | sort -n | tail -1)" 16383)")
    first_run_us=$run_us
  fi
done
printf 'the loop of single edits (the last building of each): %s ms, %s x the run\n' "$(ms "$loop_us")" \
  "$(ratio "$loop_us" "$first_run_us")"
echo
echo "Goals met, judged $(machine):"
printf '%16s %16s %16s %18s\n' "run<=1.3x c+s" "--jobs 1<=2x" "loop>=5x run" "peak<16 MiB ($peak_files)"
printf '%16s %16s %16s %18s\n' "${verdicts[@]}"
