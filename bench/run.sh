#!/bin/sh
# Builds and runs the split and join benchmark against GNU split and cat.
#
#   bench/run.sh [size in MiB, 1024 by default] [rounds, 5 by default]
#
# Cases: the work folder's own file system (ext4 here), a tmpfs, an XFS
# with reflinks and a btrfs, and a split from the tmpfs to the work folder
# (and its join back). The tmpfs and the two loop file systems are made and
# mounted here, and unmounted on every way out, when run as root; otherwise
# /dev/shm stands for the tmpfs and the loop file systems are skipped, with
# a note. Loop images are sparse files in the work folder.
#
# Environment: WORK, the work folder ($TMPDIR or /tmp by default; it needs
# about ten times the size free); BUILD_DIR, the build folder (build/);
# STRACE=0 to leave out the one strace -c run a row; ONLY="64 MO" to run that
# preset's rows alone; CASES="disk disk-dd" to run those cases alone (disk-dd:
# the work folder with its source written by dd in blocks of 4 MiB, where
# the other cases' is written by head -c).
# Without a display, a private Xvfb is started for the program's windows.
set -e
cd "$(dirname "$0")/.."
size=${1:-1024}
rounds=${2:-5}
build=${BUILD_DIR:-build}
work=${WORK:-${TMPDIR:-/tmp}}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target morcelix_bench morcelix_spawn morcelix -j "$(nproc)" >/dev/null

echo "load: $(uptime)"
echo "kernel $(uname -r); $(split --version | head -n 1); $(nproc) processors"

fs_dir=""
mounted=""
xvfb_pid=""
bench_pid=""
display_file=""
cleanup() {
  # Every step is tried, whatever the one before gave.
  set +e
  if [ -n "$bench_pid" ]; then
    kill "$bench_pid" 2>/dev/null
    wait "$bench_pid" 2>/dev/null
  fi
  for m in $mounted; do
    # A loop mount frees its loop device when it is unmounted.
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || echo "could not unmount $m" >&2
  done
  [ -n "$fs_dir" ] && rm -rf "$fs_dir"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$display_file" ] && rm -f "$display_file"
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Everything the run makes is inside this folder, removed on the way out.
fs_dir=$(mktemp -d "$work/morcelix-bench-fs-XXXXXX")
disk="$fs_dir/disk"
mkdir "$disk"
loops=""
tmpfs=""
if [ "$(id -u)" = 0 ]; then
  mkdir "$fs_dir/tmpfs"
  # The source, one piece set and one rebuilt file at a time, and room;
  # the command-line row, when the tmpfs is the first case, holds five
  # (the source, both tools' pieces and both rebuilt files). A tmpfs takes
  # only what is written to it.
  if mount -t tmpfs -o size=$((size * 5 + 256))m morcelix-bench "$fs_dir/tmpfs"; then
    mounted="$fs_dir/tmpfs"
    tmpfs="$fs_dir/tmpfs"
  else
    echo "note: no tmpfs could be mounted"
  fi
  for fs in xfs btrfs; do
    case $fs in
    xfs) mkfs="mkfs.xfs -q -m reflink=1"; package=xfsprogs ;;
    btrfs) mkfs="mkfs.btrfs -q -f"; package=btrfs-progs ;;
    esac
    if ! command -v "mkfs.$fs" >/dev/null && command -v apt-get >/dev/null; then
      echo "installing $package for mkfs.$fs"
      apt-get install -y -q "$package" >/dev/null 2>&1 || true
    fi
    image="$fs_dir/$fs.img"
    mkdir "$fs_dir/$fs"
    # Sparse: it takes on the disk only what is written to it.
    if truncate -s $((size * 5 + 1024))M "$image" && $mkfs "$image" >/dev/null 2>&1 &&
      mount -o loop "$image" "$fs_dir/$fs"; then
      mounted="$fs_dir/$fs $mounted"
      loops="$loops $fs=$fs_dir/$fs"
    else
      echo "note: $fs skipped: its loop file system could not be made or mounted"
    fi
  done
else
  echo "note: not root: XFS and btrfs on loop devices skipped, /dev/shm for the tmpfs"
  [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && tmpfs=/dev/shm
fi
if [ -n "$tmpfs" ]; then
  cases="disk=$disk disk-dd=$disk tmpfs=$tmpfs$loops cross=$tmpfs,$disk"
else
  cases="disk=$disk disk-dd=$disk$loops"
  echo "note: no tmpfs: its case and the case across file systems skipped"
fi
if [ -n "$CASES" ]; then
  kept=""
  for c in $cases; do
    for name in $CASES; do
      [ "${c%%=*}" = "$name" ] && kept="$kept $c"
    done
  done
  cases=$kept
fi

if [ -z "$DISPLAY" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 4 -noreset -screen 0 1280x1024x24 -nolisten tcp 4>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  while [ ! -s "$display_file" ]; do sleep 0.1; done
  DISPLAY=":$(cat "$display_file")"
  export DISPLAY
fi

trace=--strace
if [ "${STRACE:-1}" = 0 ] || ! command -v strace >/dev/null; then trace=""; fi
# shellcheck disable=SC2086 # the cases are words
TMPDIR="$fs_dir" "$build/bench/morcelix_bench" --size "$size" --rounds "$rounds" $trace \
  ${ONLY:+--only "$ONLY"} $cases &
bench_pid=$!
status=0
wait "$bench_pid" || status=$?
bench_pid=""
echo "load at the end: $(uptime)"
exit "$status"
