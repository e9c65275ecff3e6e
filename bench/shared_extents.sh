#!/usr/bin/env bash
# Edits side by side on the build tree's disk and on XFS and btrfs images of
# the benchmark's own, mounted through loop devices: one changed building,
# changes 1 MiB and 512 KiB apart, and every building, at each size. Where the
# file system shares extents, each edit is set against the bound that the
# benchmark measures on the same files: cp --reflink=always, then a pwrite of
# each changed 4 KiB block, then fsync; its output's blocks that share no
# extent (filefrag) against the blocks that change. Everywhere: each edit's
# time against cp and fsync of the file, and against BASE_BUILD's edit, run in
# turns; the bytes it read against the file's size, as rchar (/proc/PID/io,
# which counts the kernel's copies too: copy_file_range, sendfile) and as the
# bytes of its read calls (strace; the program maps no file), the dialogue's
# too (open, walk to the last building, enlarge it, quit); and a sparse
# input's output, allocated, against cp's.
#
#   bench/shared_extents.sh BUILD_DIR [BASE_BUILD_DIR] [RUNS] [SIZES...]
#
# Needs root for the loop devices, mkfs.xfs and mkfs.btrfs (tools/
# install_dependencies.sh --bench); a file system that cannot be made or
# mounted is skipped, saying why. Sizes as run_sessions.sh takes them; the
# default is 256M 1G. Times are medians of RUNS runs (default 3), from the page
# cache. The images are made, sparse, in a temporary folder under the build
# tree, which needs about five times the largest size free.
set -euo pipefail
usage="usage: shared_extents.sh BUILD_DIR [BASE_BUILD_DIR] [RUNS] [SIZES...]"
build=$(realpath "${1:?$usage}")
base=${2:-}
[[ -n $base ]] && base=$(realpath "$base")
runs=${3:-3}
shift $(($# < 3 ? $# : 3))
sizes=()
for size in "$@"; do sizes+=("$(numfmt --from=iec "$size")"); done
((${#sizes[@]} == 0)) && sizes=(268435456 1073741824)

program=$build/sc1resize
measure=$build/bench/measure_run
# shellcheck source=bench/figures.sh
. "$(dirname "$0")/figures.sh"
exec </dev/null  # nothing timed here reads standard input
require_built "$program" "$measure" "$build/bench/make_bench_scenery"
if [[ -n $base && ! -x $base/sc1resize ]]; then
  echo "shared_extents.sh: $base/sc1resize is not built" >&2
  exit 1
fi

work=$(mktemp -d "$build/sc1shared.XXXXXX")
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  rm -rf "$work"
}
trap cleanup EXIT
largest=$(printf '%s\n' "${sizes[@]}" | sort -n | tail -1)

# The places: the build tree's disk, then each image that can be made.
names=("disk") folders=("$work/disk")
mkdir -p "$work/disk"
image_size=$((4 * largest + 512 * 1024 * 1024))
free=$(df --output=avail -B1 "$work" | tail -1)
makeImage() { # NAME MKFS...
  local name=$1
  shift
  local why=
  if (($(id -u) != 0)); then
    why="needs root for a loop device"
  elif ! command -v "$1" >/dev/null; then
    why="$1 is missing (tools/install_dependencies.sh --bench)"
  elif ! grep -qw "$name" /proc/filesystems; then
    why="this kernel has no $name"
  elif ! losetup -f >/dev/null 2>&1; then
    why="no free loop device"
  elif ((free < 2 * image_size)); then
    why="$work has $free bytes free, an image needs up to $image_size and the disk's files as much"
  fi
  if [[ -z $why ]]; then
    truncate -s "$image_size" "$work/$name.img"
    mkdir -p "$work/$name"
    if ! out=$("$@" "$work/$name.img" 2>&1); then
      why="$1 failed: $out"
    elif ! out=$(mount -o loop "$work/$name.img" "$work/$name" 2>&1); then
      why="cannot mount it: $out"
    else
      mounted+=("$work/$name")
      names+=("$name") folders+=("$work/$name")
      return
    fi
  fi
  echo "shared_extents.sh: $name skipped: $why"
}
makeImage xfs mkfs.xfs -q -f -m reflink=1
makeImage btrfs mkfs.btrfs -q -f

# timed (figures.sh) keeps what it measured here, whatever the folder.
measured=$work/measured.txt

# The rchar of one run of the program, read while it is a zombie: the bytes of
# its reads, and those that the kernel copies for it (copy_file_range and
# sendfile count there too).
readBytes() {
  python3 - "$@" <<'EOF'
import os, sys
pid = os.fork()
if pid == 0:
    fd = os.open(os.devnull, os.O_WRONLY)
    os.dup2(fd, 1)
    os.dup2(fd, 2)
    if len(sys.argv) > 2 and sys.argv[1] == "--stdin":
        r, w = os.pipe()
        os.write(w, sys.argv[2].encode())
        os.close(w)
        os.dup2(r, 0)
        del sys.argv[1:3]
    os.execv(sys.argv[1], sys.argv[1:])
os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
io = dict(line.split(": ") for line in open(f"/proc/{pid}/io").read().splitlines() if line)
os.waitpid(pid, 0)
print(io["rchar"])
EOF
}

# cp --reflink=always, a pwrite of each changed 4 KiB block (blocks.txt, the
# bytes from OUT.sc1, read before the clock starts), then fsync: microseconds.
bound() {
  python3 - "$1" <<'EOF'
import os, subprocess, sys, time
folder = sys.argv[1]
blocks = [int(line) for line in open(os.path.join(folder, "blocks.txt"))]
out = os.open(os.path.join(folder, "OUT.sc1"), os.O_RDONLY)
data = [os.pread(out, 4096, b * 4096) for b in blocks]
os.close(out)
target = os.path.join(folder, "BOUND.sc1")
if os.path.exists(target):
    os.unlink(target)
start = time.monotonic()
subprocess.run(["cp", "--reflink=always", os.path.join(folder, "B.sc1"), target], check=True)
fd = os.open(target, os.O_WRONLY)
for b, d in zip(blocks, data):
    os.pwrite(fd, d, b * 4096)
os.fsync(fd)
os.close(fd)
print(int((time.monotonic() - start) * 1e6))
EOF
}

# The bytes of a file in extents that filefrag does not call shared.
unshared() {
  filefrag -v -b4096 "$1" 2>/dev/null | awk -F: '
    /^ *[0-9]+:/ { n = split($4, l, " "); if ($0 !~ /shared/) blocks += l[1] }
    END { print blocks * 4096 }'
}

# The bytes of a file outside its holes, as SEEK_DATA and SEEK_HOLE tell them:
# what the holes are, whatever a file system keeps allocated beside the data
# for a while (XFS's blocks reserved for copies on write).
dataBytes() {
  python3 - "$1" <<'EOF'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
size, at, data = os.fstat(fd).st_size, 0, 0
while at < size:
    try:
        start = os.lseek(fd, at, os.SEEK_DATA)
    except OSError:
        break
    end = os.lseek(fd, start, os.SEEK_HOLE)
    data += end - start
    at = end
print(data)
EOF
}

# The bytes that one run's read calls bring into the process, by strace (-
# where it is missing): rchar less what the kernel copied for it.
callBytes() {
  if ! command -v strace >/dev/null; then
    echo -
    return
  fi
  local trace=$work/trace.txt
  strace -f -qq -s 0 -e trace=read,pread64,readv,preadv,preadv2 -o "$trace" "$@" >/dev/null 2>&1 || true
  awk '/= [0-9]+$/ { n += $NF } END { print n + 0 }' "$trace"
  rm -f "$trace"
}

median_of() { printf '%s\n' "$@" | median; }

printf '%-5s %5s %-16s | %8s %8s %6s | %8s %6s %6s | %8s %6s | %10s %10s | %5s %5s\n' \
  place size edit "edit ms" "base ms" "/base" "cp+fs ms" "e/c+f" "b/c+f" "bound ms" "/bnd" \
  "unshared" "changed" "rchar" "calls"
for size in "${sizes[@]}"; do
  for ((p = 0; p < ${#names[@]}; p++)); do
    place=${names[p]} folder=${folders[p]}
    cd "$folder"
    rm -f ./*.sc1
    last=$("$build/bench/make_bench_scenery" "$size" B.sc1)
    sync -f .
    bytes=$(stat -c %s B.sc1)
    record=$((bytes / last))
    apart1m=$(((1048576 + record - 1) / record))
    apart512k=$(((524288 + record - 1) / record))
    every() {
      local step=$1 n list=()
      for ((n = 1; n <= last; n += step)); do list+=("9:$n"); done
      echo "${list[@]}"
    }
    editNames=("one building" "1 MiB apart" "512 KiB apart" "every building")
    editObjects=("9:$((last / 2))" "$(every "$apart1m")" "$(every "$apart512k")" "9")
    cpfs=()
    for ((run = 0; run < runs; run++)); do
      rm -f C.sc1
      timed sh -c 'cp B.sc1 C.sc1 && sync -f C.sc1'
      cpfs+=("$wall")
    done
    cpfs_ms=$(median_of "${cpfs[@]}")
    for ((e = 0; e < ${#editNames[@]}; e++)); do
      # shellcheck disable=SC2206
      objects=(${editObjects[e]})
      args=(--enlarge 16 --range 10 --output OUT.sc1 --force --quiet B "${objects[@]}")
      mine=() theirs=() bounds=()
      for ((run = 0; run < runs; run++)); do
        if [[ -n $base ]] && ((run % 2)); then
          timed "$base/sc1resize" "${args[@]}"
          theirs+=("$wall")
        fi
        timed "$program" "${args[@]}"
        mine+=("$wall")
        if [[ -n $base ]] && ! ((run % 2)); then
          timed "$base/sc1resize" "${args[@]}"
          theirs+=("$wall")
        fi
      done
      if [[ -n $base ]]; then
        # The same bytes as the version before.
        cp OUT.sc1 MINE.sc1
        "$base/sc1resize" "${args[@]}" >/dev/null
        cmp -s OUT.sc1 MINE.sc1 || echo "shared_extents.sh: $place, ${editNames[e]}: the output differs from the base's" >&2
        "$program" "${args[@]}" >/dev/null
        rm -f MINE.sc1
      fi
      { cmp -l B.sc1 OUT.sc1 || true; } | awk '{ print int(($1 - 1) / 4096) }' | uniq >blocks.txt
      changed=$(($(wc -l <blocks.txt) * 4096))
      bound_ms=- per_bound=- shared=-
      if [[ $place != disk ]]; then
        for ((run = 0; run < runs; run++)); do bounds+=("$(bound "$folder")"); done
        bound_ms=$(ms "$(median_of "${bounds[@]}")")
        per_bound=$(ratio "$(median_of "${mine[@]}")" "$(median_of "${bounds[@]}")")
        shared=$(unshared OUT.sc1)
        rm -f BOUND.sc1
      fi
      base_ms=- per_base=- base_cpfs=-
      if [[ -n $base ]]; then
        base_ms=$(ms "$(median_of "${theirs[@]}")")
        per_base=$(ratio "$(median_of "${mine[@]}")" "$(median_of "${theirs[@]}")")
        base_cpfs=$(ratio "$(median_of "${theirs[@]}")" "$cpfs_ms")
      fi
      read_bytes=$(readBytes "$program" "${args[@]}")
      call_bytes=$(callBytes "$program" "${args[@]}")
      [[ $call_bytes != - ]] && call_bytes=$(ratio "$call_bytes" "$bytes")
      printf '%-5s %5s %-16s | %8s %8s %6s | %8s %6s %6s | %8s %6s | %10s %10s | %5s %5s\n' \
        "$place" "$(numfmt --to=iec "$size")" "${editNames[e]}" "$(ms "$(median_of "${mine[@]}")")" "$base_ms" \
        "$per_base" "$(ms "$cpfs_ms")" "$(ratio "$(median_of "${mine[@]}")" "$cpfs_ms")" "$base_cpfs" \
        "$bound_ms" "$per_bound" "$shared" "$changed" "$(ratio "$read_bytes" "$bytes")" "$call_bytes"
      rm -f OUT.sc1
    done
    # The dialogue: its copy and its walk to the last building.
    answers=$(printf 'B\n9\n%s\ny\nE\n16\n10\n\n0\n\n' "$last")
    rm -f B_.sc1
    dialogue_read=$(readBytes --stdin "$answers" "$program")
    dialogue_shared=-
    [[ $place != disk ]] && dialogue_shared=$(unshared B_.sc1)
    rm -f B_.sc1
    # shellcheck disable=SC2016 # the inner shell expands them
    dialogue_calls=$(callBytes sh -c 'printf "%s\n" "$1" | "$2"' - "$answers" "$program")
    [[ $dialogue_calls != - ]] && dialogue_calls=$(ratio "$dialogue_calls" "$bytes")
    printf '%-5s %5s %-16s | unshared %s, rchar %s the file, its read calls %s\n' "$place" \
      "$(numfmt --to=iec "$size")" dialogue "$dialogue_shared" "$(ratio "$dialogue_read" "$bytes")" "$dialogue_calls"
    rm -f B_.sc1
    # A sparse input: the scenery, a hole as large, a MiB of data, a hole.
    cp B.sc1 S.sc1
    truncate -s $((2 * bytes)) S.sc1
    head -c 1048576 /dev/urandom >>S.sc1
    truncate -s $((3 * bytes)) S.sc1
    for objects in "9:$((last / 2))" 9; do
      "$program" --enlarge 16 --range 10 --output SOUT.sc1 --force --quiet S "$objects" >/dev/null
      cp S.sc1 SCP.sc1
      sync -f .
      printf '%-5s %5s %-16s | data (allocated): input %s (%s), edit %s (%s), cp %s (%s), of %s\n' "$place" \
        "$(numfmt --to=iec "$size")" "sparse, $objects" "$(dataBytes S.sc1)" "$(du -B1 S.sc1 | cut -f1)" \
        "$(dataBytes SOUT.sc1)" "$(du -B1 SOUT.sc1 | cut -f1)" "$(dataBytes SCP.sc1)" \
        "$(du -B1 SCP.sc1 | cut -f1)" "$(stat -c %s S.sc1)"
      rm -f SOUT.sc1 SCP.sc1
    done
    rm -f ./*.sc1 blocks.txt
    cd "$work"
  done
done
