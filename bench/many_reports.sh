#!/usr/bin/env bash
# Times one run over two files of many changes each (every building reduced,
# into --output-dir) against the two single edits of the same files one after
# the other, with the JSON report and with the text one, and shows each one's
# peak memory, then whether each goal was met: the run's reports go out as they
# are read back, never held whole. With SC1BENCH_BASELINE set to another build
# folder, that build's program is timed too, side by side, each round running
# both.
#
#   bench/many_reports.sh BUILD_DIR [RUNS] [RECORDS]
#   SC1BENCH_BASELINE=OTHER_BUILD bench/many_reports.sh BUILD_DIR
#
# The defaults are 3 runs of two files of 3000000 records (96 MB each). Times
# are medians, from the page cache; the reports go to the null device. The
# files are made in a temporary folder under $TMPDIR, which needs about 2 GB
# free (the files, their outputs and the reports waiting their turn).
set -euo pipefail
usage="usage: many_reports.sh BUILD_DIR [RUNS] [RECORDS]"
build=$(realpath "${1:?$usage}")
runs=${2:-3}
records=${3:-3000000}

measure=$build/bench/measure_run
# shellcheck source=bench/figures.sh
. "$(dirname "$0")/figures.sh"
exec </dev/null  # nothing timed here reads standard input
programs=("$build/sc1resize")
labels=("")
if [[ -n ${SC1BENCH_BASELINE:-} ]]; then
  programs+=("$(realpath "$SC1BENCH_BASELINE")/sc1resize")
  labels+=(" (baseline)")
fi
require_built "${programs[@]}" "$measure" "$build/bench/make_bench_scenery"

work=$(mktemp -d "${TMPDIR:-/tmp}/sc1reports.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/make_bench_scenery" $((records * 32)) A.sc1 "$records" >/dev/null
cp A.sc1 B.sc1
sync


# The outputs are gone and on the disk as gone before each timed pair.
clean() {
  rm -rf single many
  mkdir single
  sync
}

printf '2 files of %s buildings, every one reduced into --output-dir\n' "$records"
printf '%-17s %14s %12s %14s %12s %9s %11s %10s\n' "report" "singles ms" "peak KiB" "one run ms" "peak KiB" "run/sgl" \
  "run<=1.2x" "peak<32M"
for format in json text; do
  declare -A singles=() many=() single_peak=() many_peak=()
  for ((run = 0; run < runs; run++)); do
    for p in "${!programs[@]}"; do
      program=${programs[$p]}
      clean
      timed "$program" --reduce 4 --format "$format" --output single/A.sc1 A.sc1 9
      first=$wall first_rss=$rss
      timed "$program" --reduce 4 --format "$format" --output single/B.sc1 B.sc1 9
      singles[$p]+="$((first + wall)) " single_peak[$p]+="$((first_rss > rss ? first_rss : rss)) "
      rm -rf many
      sync
      timed "$program" --reduce 4 --select 9 --format "$format" --output-dir many A.sc1 B.sc1
      many[$p]+="$wall " many_peak[$p]+="$rss "
      if ! cmp -s single/A.sc1 many/A.sc1 || ! cmp -s single/B.sc1 many/B.sc1; then
        echo "many_reports.sh: the run did not make what the single edits make" >&2
        exit 1
      fi
    done
  done
  for p in "${!programs[@]}"; do
    single_us=$(numbers "${singles[$p]}" | median)
    many_us=$(numbers "${many[$p]}" | median)
    single_kib=$(numbers "${single_peak[$p]}" | sort -n | tail -1)
    many_kib=$(numbers "${many_peak[$p]}" | sort -n | tail -1)
    printf '%-17s %14s %12s %14s %12s %9s %11s %10s\n' "$format${labels[$p]}" "$(ms "$single_us")" "$single_kib" \
      "$(ms "$many_us")" "$many_kib" "$(ratio "$many_us" "$single_us")" \
      "$(within "$many_us" "$(awk -v s="$single_us" 'BEGIN { print 1.2 * s }')")" "$(within "$many_kib" 32767)"
  done
  unset singles many single_peak many_peak
done
clean
echo "Goals met (run<=1.2x, peak<32M) judged $(machine)"
