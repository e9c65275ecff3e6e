#!/usr/bin/env bash
# Times a scripted session (open, walk to the last building, enlarge it, quit) on
# synthetic files of 64 KiB, 1 MiB, 16 MiB and 256 MiB, against cp of the same
# file in the same run, and reads the session's peak memory from /usr/bin/time -v
# (Debian's package "time"). Times are medians of RUNS runs (default 5), from the
# page cache; the files are made in a temporary folder under $TMPDIR.
#
#   bench/run_sessions.sh BUILD_DIR [RUNS] [SIZES...]
set -euo pipefail
build=$(realpath "${1:?usage: run_sessions.sh BUILD_DIR [RUNS] [SIZES...]}")
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
sizes=("$@")
((${#sizes[@]})) || sizes=(65536 1048576 16777216 268435456)

work=$(mktemp -d "${TMPDIR:-/tmp}/sc1bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-10s %8s %10s %10s %7s %12s\n' size records "cp ms" "session ms" ratio "peak KiB"
for size in "${sizes[@]}"; do
  last=$("$build/bench/make_bench_scenery" "$size" B.sc1)
  answers=$(printf 'B\n9\n%s\ny\nE\n16\n10\n\n0\n\n' "$last")
  cat B.sc1 >/dev/null  # both start from the page cache
  cp_times=() session_times=()
  for ((run = 0; run < runs; run++)); do
    rm -f C.sc1 B_.sc1
    start=$(now); cp B.sc1 C.sc1; end=$(now)
    cp_times+=($(((end - start) / 1000)))
    start=$(now); "$build/sc1resize" <<<"$answers" >/dev/null 2>&1; end=$(now)
    session_times+=($(((end - start) / 1000)))
    if cmp -s B.sc1 B_.sc1; then
      echo "the session changed nothing in the $size-byte file" >&2
      exit 1
    fi
  done
  rm -f B_.sc1
  peak=n/a
  if [[ -x /usr/bin/time ]]; then
    peak=$(/usr/bin/time -v "$build/sc1resize" <<<"$answers" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }')
  fi
  cp_us=$(printf '%s\n' "${cp_times[@]}" | median)
  session_us=$(printf '%s\n' "${session_times[@]}" | median)
  awk -v size="$size" -v last="$last" -v cp="$cp_us" -v session="$session_us" -v peak="$peak" \
    'BEGIN { printf "%-10s %8s %10.1f %10.1f %7.2f %12s\n", size, last, cp / 1000, session / 1000, session / cp, peak }'
  rm -f B.sc1 B_.sc1 C.sc1
done
