#!/usr/bin/env bash
# Times one run over a folder of many scenery files (each one's last building
# enlarged, into --output-dir) against cp -r of the folder followed by sync,
# and against the shell loop that makes the same edit one file at a time; also
# shows the run's peak memory, then whether each goal was met.
#
#   bench/many_files.sh BUILD_DIR [RUNS] [FILES] [SIZE]
#
# The defaults are 3 runs of 2000 files of 100K (a K, M or G suffix gives
# powers of 1024). Times are medians, from the page cache; the loop is timed
# once, as it is slow. The files are made in a temporary folder under $TMPDIR.
set -euo pipefail
usage="usage: many_files.sh BUILD_DIR [RUNS] [FILES] [SIZE]"
build=$(realpath "${1:?$usage}")
runs=${2:-3}
files=${3:-2000}
size=$(numfmt --from=iec "${4:-100K}")

program=$build/sc1resize
measure=$build/bench/measure_run
# shellcheck source=bench/figures.sh
. "$(dirname "$0")/figures.sh"
for tool in "$program" "$measure" "$build/bench/make_bench_scenery"; do
  [[ -x $tool ]] || { echo "many_files.sh: $tool is not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sc1many.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir src
last=$("$build/bench/make_bench_scenery" "$size" B.sc1)
for ((i = 1; i <= files; i++)); do cp B.sc1 "src/F$(printf '%05d' "$i").sc1"; done
rm B.sc1
sync


timed() {
  if ! "$measure" "$@" >measured.txt </dev/null; then
    echo "many_files.sh: $* failed" >&2
    exit 1
  fi
  read -r wall cpu rss <measured.txt
}

# The output folder is gone and on the disk as gone before each timed run.
clean() {
  rm -rf out copy
  sync
}

copy_wall=() run_wall=() run_cpu=() peak=()
for ((run = 0; run < runs; run++)); do
  clean
  timed sh -c 'cp -r src copy && sync'
  copy_wall+=("$wall")
  clean
  timed "$program" --enlarge 16 --range 10 --select "9:$last" --quiet --output-dir out src/*.sc1
  run_wall+=("$wall") run_cpu+=("$cpu") peak+=("$rss")
  if [[ $(find out -name '*.sc1' | wc -l) -ne $files ]] || cmp -s src/F00001.sc1 out/F00001.sc1; then
    echo "many_files.sh: the run did not edit every file" >&2
    exit 1
  fi
done
clean
# The same edit one file at a time, in a shell loop as a user would type it.
timed sh -c 'for f in src/*.sc1; do "$1" --enlarge 16 --range 10 --output-dir out "$f" "9:$2" || exit 1; done' \
  loop "$program" "$last"
loop_us=$wall
clean

copy_us=$(printf '%s\n' "${copy_wall[@]}" | median)
run_us=$(printf '%s\n' "${run_wall[@]}" | median)
run_cpu_us=$(printf '%s\n' "${run_cpu[@]}" | median)
peak_kib=$(printf '%s\n' "${peak[@]}" | sort -n | tail -1)
printf '%s files of %s bytes, the last building (9:%s) of each enlarged into --output-dir\n' "$files" "$size" "$last"
printf '%12s %12s %12s %12s %8s %8s %9s\n' "cp+sync ms" "run ms" "run cpu ms" "loop ms" "run/c+s" "loop/run" "peak KiB"
printf '%12s %12s %12s %12s %8s %8s %9s\n' "$(ms "$copy_us")" "$(ms "$run_us")" "$(ms "$run_cpu_us")" \
  "$(ms "$loop_us")" "$(ratio "$run_us" "$copy_us")" "$(ratio "$loop_us" "$run_us")" "$peak_kib"
echo
echo "Goals met, judged $(machine):"
printf '%16s %16s %14s\n' "run<=1.3x c+s" "loop>=5x run" "peak<16 MiB"
printf '%16s %16s %14s\n' "$(within "$run_us" "$(awk -v c="$copy_us" 'BEGIN { print 1.3 * c }')")" \
  "$(within "$(awk -v r="$run_us" 'BEGIN { print 5 * r }')" "$loop_us")" "$(within "$peak_kib" 16383)"
