# The arithmetic of the benchmarks' figures, sourced by each of them.

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Microseconds as milliseconds, one decimal.
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
# a / b, two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# "yes" when value <= limit, else "NO".
within() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "yes" : "NO") }'; }
# The machine the verdicts are reached on, printed beside them: its cores, and
# its load (the 1-minute average) when the benchmark started and at the
# verdicts. Other work on the machine slows the program and cp unevenly, so a
# NO on a loaded one may be the load's.
load() { cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo unknown; }
load_at_start=$(load)
machine() {
  local now cores
  now=$(load) cores=$(nproc)
  printf 'on %s cores, load %s at the start and %s now' "$cores" "$load_at_start" "$now"
  awk -v a="$load_at_start" -v b="$now" -v c="$cores" \
    'BEGIN { if (a + 0 > c / 4 || b + 0 > c / 4) printf " (loaded: a NO may be the load\047s)" }'
  echo
}
# Runs a command under $measure (the build's measure_run), on the standard
# input it is given, setting wall and cpu (microseconds) and rss (peak KiB); a
# failed run ends the benchmark, saying where ($failed_on) when that is set.
timed() {
  local into=${measured:-measured.txt}
  if ! "$measure" "$@" >"$into"; then
    echo "$(basename "$0"): $* failed${failed_on:+ $failed_on}" >&2
    exit 1
  fi
  read -r wall cpu rss <"$into"
}
# The words of a list kept in one string, a line each.
numbers() { tr ' ' '\n' <<<"$1" | grep -v '^$'; }
# Ends the benchmark, naming the first of the tools given that is not built.
require_built() {
  local tool
  for tool; do
    [[ -x $tool ]] || { echo "$(basename "$0"): $tool is not built" >&2; exit 1; }
  done
}
