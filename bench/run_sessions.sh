#!/usr/bin/env bash
# Times a scripted session (open, walk to the last building, enlarge it, quit) on
# synthetic files whose Building section holds up to 32767 records, against cp
# of the same file and against cp followed by sync of the copy (the session
# flushes its copy to disk too), measured in the same runs. Also shows the
# session's CPU time (user + system) against cp's and against cp's and sync's
# together, its read and write system calls and those of its walk over the copy
# (with strace, where it is installed), and its peak memory; then whether each
# goal was met. A session that quits at once, and so deletes its unchanged
# copy, is timed against cp alone and against cp followed by rm of the copy.
#
#   bench/run_sessions.sh BUILD_DIR [RUNS] [SIZES...]
#
# Sizes are in bytes, or with a K, M or G suffix (powers of 1024). The default
# is 64K 1M 16M 256M; SC1BENCH_LARGE=1 adds 1G and 2G (the largest a section of
# 32767 records reaches). Times are medians of RUNS runs (default 5), from the
# page cache; cp and the session take turns at going first. The files are made
# in a temporary folder under $TMPDIR, which needs three times the largest
# file's size free. Where the binary offers --enlarge, one batch run enlarging
# every building is timed as well, with a plan, in place (also against doing
# the same by hand with cp, sync and mv) and in place keeping the original.
set -euo pipefail
usage="usage: run_sessions.sh BUILD_DIR [RUNS] [SIZES...]"
build=$(realpath "${1:?$usage}")
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
sizes=()
for size in "$@"; do sizes+=("$(numfmt --from=iec "$size")"); done
if ((${#sizes[@]} == 0)); then
  sizes=(65536 1048576 16777216 268435456)
  [[ ${SC1BENCH_LARGE:-} == 1 ]] && sizes+=(1073741824 2147483648)
fi

program=$build/sc1resize
measure=$build/bench/measure_run
# shellcheck source=bench/figures.sh
. "$(dirname "$0")/figures.sh"
require_built "$program" "$measure" "$build/bench/make_bench_scenery"
strace=$(command -v strace || true)
if [[ -n $strace ]] && ! "$strace" -qq -o /dev/null true 2>/dev/null; then strace=; fi
enlarge= apply=
# Read whole first: grep -q stops reading at the first match.
help=$("$program" --help 2>/dev/null || true)
grep -q -- --enlarge <<<"$help" && enlarge=1
grep -q -- --apply <<<"$help" && apply=1

work=$(mktemp -d "${TMPDIR:-/tmp}/sc1bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
work=$(realpath "$work")
cd "$work"

largest=$(printf '%s\n' "${sizes[@]}" | sort -n | tail -1)
free=$(df --output=avail -B1 . | tail -1)
if ((free < 3 * largest)); then
  echo "run_sessions.sh: $work has $free bytes free; the largest size needs $((3 * largest))" >&2
  exit 1
fi

largestOf() { sort -n | tail -1; }


# The copy B_.sc1 differs from B.sc1, or the benchmark ends.
checkEdited() {
  if cmp -s B.sc1 B_.sc1; then
    echo "run_sessions.sh: $1 changed nothing in the $size-byte file" >&2
    exit 1
  fi
}

# "READS WRITES KERNEL_COPIES WALK_READS WALK_BYTES" of one session under strace:
# all its reads and writes, and the reads of the copy, which after the copy is
# made are the walk's (and the directory's).
countCalls() {
  rm -f B_.sc1
  if ! "$strace" -f -qq -y -s 0 -o trace.txt \
    -e trace=read,pread64,readv,preadv,write,pwrite64,writev,pwritev,copy_file_range \
    "$program" <<<"$answers" >/dev/null 2>&1; then
    echo "run_sessions.sh: the traced session failed on the $size-byte file" >&2
    exit 1
  fi
  sed -nE 's/^[0-9]+ +([a-z0-9_]+)\([0-9]+<([^>]*)>.* = (-?[0-9]+).*$/\1 \2 \3/p' trace.txt |
    awk -v copy="$work/B_.sc1" '
      $1 ~ /^p?readv?/ { reads++; if ($2 == copy) { walk++; if ($3 > 0) bytes += $3 } }
      $1 ~ /^p?writev?/ { writes++ }
      $1 == "copy_file_range" { copies++ }
      END { printf "%d %d %d %d %d\n", reads, writes, copies, walk, bytes }'
  rm -f trace.txt B_.sc1
}


# One timed session, its figures added to the lists.
session() {
  timed "$program" <<<"$answers"
  checkEdited "the session"
  session_wall+=("$wall") session_cpu+=("$cpu") peak+=("$rss")
}

results=() enlarged=()
printf '%-10s %7s | %9s %9s %9s %5s %5s | %8s %8s %5s %5s | %6s %6s %5s %6s %9s | %8s\n' \
  size records "cp ms" "+sync ms" "sess ms" "/cp" "/c+s" "cp cpu" "ses cpu" "/cp" "/c+s" \
  reads writes kcopy "walk r" "walk KiB" "peak KiB"
for size in "${sizes[@]}"; do
  last=$("$build/bench/make_bench_scenery" "$size" B.sc1)
  sync B.sc1  # no writeback of the new file during the runs
  bytes=$(stat -c %s B.sc1)
  failed_on="on the $size-byte file"
  answers=$(printf 'B\n9\n%s\ny\nE\n16\n10\n\n0\n\n' "$last")
  cp_wall=() cp_cpu=() both_wall=() both_cpu=() session_wall=() session_cpu=() peak=() batch_wall=() quit_wall=()
  apply_wall=() jsonl_wall=() inplace_wall=() cprm_wall=() byhand_wall=() keep_wall=()
  if [[ -n $apply ]]; then
    # A plan that changes every building, made from the listing: as TSV, and
    # as JSON Lines, the listing's entries one to a line.
    "$program" --list B --format tsv | awk -F'\t' -v OFS='\t' 'NR == 1 || $1 == 9 { if (NR > 1) $8 = 6; print }' >plan.tsv
    "$program" --list B --format json | python3 -c '
import json, sys
for entry in json.load(sys.stdin)["objects"]:
    if entry["type"] == 9:
        entry["scale_code"] = 6
        print(json.dumps(entry, separators=(",", ":")))' >plan.jsonl
  fi
  for ((run = 0; run < runs; run++)); do
    rm -f C.sc1 B_.sc1
    sync -f .  # what the removal leaves to the file system is done before the timing
    ((run % 2)) && session
    timed cp B.sc1 C.sc1
    cp_wall+=("$wall") cp_cpu+=("$cpu")
    timed sync C.sc1
    both_wall+=($((${cp_wall[-1]} + wall))) both_cpu+=($((${cp_cpu[-1]} + cpu)))
    ((run % 2)) || session
    timed sh -c 'cp B.sc1 D.sc1 && rm D.sc1'
    cprm_wall+=("$wall")
    rm -f B_.sc1
    timed "$program" <<<$'B\n0\n\n'
    [[ -e B_.sc1 ]] && { echo "run_sessions.sh: the unchanged copy was kept" >&2; exit 1; }
    quit_wall+=("$wall")
    if [[ -n $enlarge ]]; then
      rm -f B_.sc1
      timed "$program" --enlarge 16 --range 10 --force B building </dev/null
      checkEdited "the batch run"
      batch_wall+=("$wall")
    fi
    if [[ -n $apply ]]; then
      rm -f B_.sc1
      timed "$program" --apply plan.tsv --force B </dev/null
      checkEdited "the plan"
      apply_wall+=("$wall")
      rm -f B_.sc1
      timed "$program" --apply plan.jsonl --force B </dev/null
      checkEdited "the JSON Lines plan"
      jsonl_wall+=("$wall")
      cp B.sc1 W.sc1 && sync W.sc1
      timed "$program" --enlarge 16 --range 10 --in-place W building </dev/null
      cmp -s B.sc1 W.sc1 && { echo "run_sessions.sh: --in-place changed nothing" >&2; exit 1; }
      inplace_wall+=("$wall")
      # What a careful user does by hand for the same result: the same copy,
      # flush and freeing of the old file.
      cp B.sc1 W.sc1 && sync W.sc1
      timed sh -c 'cp W.sc1 NEW.sc1 && sync NEW.sc1 && mv NEW.sc1 W.sc1'
      byhand_wall+=("$wall")
      cp B.sc1 W.sc1 && sync W.sc1
      rm -f W.sc1.orig
      timed "$program" --enlarge 16 --range 10 --in-place=.orig W building </dev/null
      cmp -s B.sc1 W.sc1.orig || { echo "run_sessions.sh: --in-place=.orig kept no original" >&2; exit 1; }
      keep_wall+=("$wall")
      rm -f W.sc1 W.sc1.orig
    fi
  done
  rm -f C.sc1 B_.sc1 plan.tsv plan.jsonl

  calls="n/a n/a n/a n/a n/a"
  [[ -n $strace ]] && calls=$(countCalls)
  read -r reads writes copies walk walk_bytes <<<"$calls"

  cp_us=$(printf '%s\n' "${cp_wall[@]}" | median)
  both_us=$(printf '%s\n' "${both_wall[@]}" | median)
  session_us=$(printf '%s\n' "${session_wall[@]}" | median)
  cp_cpu_us=$(printf '%s\n' "${cp_cpu[@]}" | median)
  both_cpu_us=$(printf '%s\n' "${both_cpu[@]}" | median)
  session_cpu_us=$(printf '%s\n' "${session_cpu[@]}" | median)
  peak_kib=$(printf '%s\n' "${peak[@]}" | largestOf)
  walk_kib=n/a
  [[ $walk_bytes != n/a ]] && walk_kib=$((walk_bytes / 1024))
  printf '%-10s %7s | %9s %9s %9s %5s %5s | %8s %8s %5s %5s | %6s %6s %5s %6s %9s | %8s\n' \
    "$bytes" "$last" "$(ms "$cp_us")" "$(ms "$both_us")" "$(ms "$session_us")" \
    "$(ratio "$session_us" "$cp_us")" "$(ratio "$session_us" "$both_us")" \
    "$(ms "$cp_cpu_us")" "$(ms "$session_cpu_us")" "$(ratio "$session_cpu_us" "$cp_cpu_us")" \
    "$(ratio "$session_cpu_us" "$both_cpu_us")" \
    "$reads" "$writes" "$copies" "$walk" "$walk_kib" "$peak_kib"

  # The walk's goal: its reads grow with the records it passes, not with their
  # bytes: at most one read per record and 16 KiB per record, beside two windows.
  walk_goal=n/a
  if [[ $walk != n/a ]]; then
    walk_goal=NO
    ((walk <= last + 16 && walk_bytes <= last * 16384 + 2 * 262144)) && walk_goal=yes
  fi
  quit_us=$(printf '%s\n' "${quit_wall[@]}" | median)
  cprm_us=$(printf '%s\n' "${cprm_wall[@]}" | median)
  results+=("$(printf '%-10s %16s %14s %12s %14s %9s %14s %12s' "$bytes" \
    "$(within "$session_us" "$(awk -v b="$both_us" 'BEGIN { print 1.1 * b }')")" \
    "$(within "$session_cpu_us" "$(awk -v c="$cp_cpu_us" 'BEGIN { print 1.2 * c }')")" \
    "$walk_goal" "$(within "$peak_kib" 8191)" "$(ratio "$quit_us" "$cp_us")" \
    "$(within "$quit_us" "$(awk -v c="$cp_us" 'BEGIN { print 1.1 * c }')")" "$(ratio "$quit_us" "$cprm_us")")")
  if [[ -n $enlarge ]]; then
    batch_us=$(printf '%s\n' "${batch_wall[@]}" | median)
    apply_cell="n/a n/a n/a n/a" inplace_cell="n/a n/a n/a" keep_cell="n/a n/a"
    if [[ -n $apply ]]; then
      apply_us=$(printf '%s\n' "${apply_wall[@]}" | median)
      jsonl_us=$(printf '%s\n' "${jsonl_wall[@]}" | median)
      inplace_us=$(printf '%s\n' "${inplace_wall[@]}" | median)
      byhand_us=$(printf '%s\n' "${byhand_wall[@]}" | median)
      keep_us=$(printf '%s\n' "${keep_wall[@]}" | median)
      apply_cell="$(ms "$apply_us") $(ratio "$apply_us" "$both_us") $(ms "$jsonl_us") $(ratio "$jsonl_us" "$both_us")"
      inplace_cell="$(ms "$inplace_us") $(ratio "$inplace_us" "$both_us") $(ratio "$inplace_us" "$byhand_us")"
      keep_cell="$(ms "$keep_us") $(ratio "$keep_us" "$both_us")"
    fi
    read -r apply_ms apply_ratio jsonl_ms jsonl_ratio <<<"$apply_cell"
    read -r inplace_ms inplace_ratio inplace_byhand <<<"$inplace_cell"
    read -r keep_ms keep_ratio <<<"$keep_cell"
    enlarged+=("$(printf '%-10s %10s %10s %6s %10s %6s %10s %6s %10s %6s %6s %10s %6s' "$bytes" "$(ms "$both_us")" \
      "$(ms "$batch_us")" "$(ratio "$batch_us" "$both_us")" "$apply_ms" "$apply_ratio" "$jsonl_ms" "$jsonl_ratio" \
      "$inplace_ms" "$inplace_ratio" "$inplace_byhand" "$keep_ms" "$keep_ratio")")
  fi
  rm -f B.sc1
done

echo
echo "Goals met, judged $(machine):"
printf '%-10s %16s %14s %12s %14s %9s %14s %12s\n' size "wall<=1.1x c+s" "cpu<=1.2x cp" "walk reads" "peak<8 MiB" \
  "quit/cp" "quit<=1.1x cp" "quit/(cp+rm)"
printf '%s\n' "${results[@]}"
if [[ -n $enlarge ]]; then
  echo
  echo "--enlarge 16 --range 10 --force B building (every building, one run), --apply of a plan"
  echo "that sets every building's ScaleCode (TSV, and JSON Lines), and the same --enlarge with"
  echo "--in-place (also against cp NAME NEW && sync NEW && mv NEW NAME, by hand) and with --in-place=.orig:"
  printf '%-10s %10s %10s %6s %10s %6s %10s %6s %10s %6s %6s %10s %6s\n' size "+sync ms" "batch ms" "/c+s" "apply ms" \
    "/c+s" "jsonl ms" "/c+s" "inplace ms" "/c+s" "/hand" "keep ms" "/c+s"
  printf '%s\n' "${enlarged[@]}"
fi
