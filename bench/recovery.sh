#!/bin/sh
# The recovery files' benchmark, in one run: the recovery of 5 % for a
# file in 1.38 MO pieces against par2 create with the same slice size and
# count, and the repair of one lost piece against the join of the whole set.
#
#   bench/recovery.sh [size in MiB, 1024 by default]
#
# Environment: WORK, the work folder ($TMPDIR or /tmp by default; it needs
# about four times the size free); BUILD_DIR, the build folder (build/).
set -e
cd "$(dirname "$0")/.."
size=${1:-1024}
build=${BUILD_DIR:-build}
work=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/morcelix-recovery-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target morcelix -j "$(nproc)" >/dev/null
morcelix=$build/morcelix
command -v par2 >/dev/null || { echo "par2 is needed: apt-get install par2" >&2; exit 1; }

# Wall seconds of a command, its output left out.
wall() {
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

echo "kernel $(uname -r); $(par2 --version 2>&1 | head -n 1); $(nproc) processors"
head -c $((size * 1048576)) /dev/urandom >"$work/film.avi"
mkdir "$work/plain" "$work/with" "$work/out"
pieces=$(( (size * 1048576 + 1447033) / 1447034 ))
k=$(( (pieces * 5 + 99) / 100 ))
slice=1447036  # the piece size rounded up to 4 bytes, as both write it

# The split alone, then with the recovery files: the difference is theirs.
split_s=$(wall "$morcelix" --split "$work/film.avi" --size "1.38 MO" --to "$work/plain" --yes)
with_s=$(wall "$morcelix" --split "$work/film.avi" --size "1.38 MO" --recovery 5% --to "$work/with" --yes)
ours=$(echo "$with_s - $split_s" | bc)
tool=$(wall sh -c "cd '$work/plain' && par2 create -q -q -s$slice -c$k -n$(echo "l($k)/l(2)+1" | bc -l | cut -d. -f1) film.avi.par2 film.avi.m*")

# The join of the whole set, then with one piece lost and rebuilt.
join_s=$(wall "$morcelix" --join "$work/with/film.avi.m001" --to "$work/out" --yes)
rm "$work/out/film.avi"
rm "$work/with/film.avi.m$(printf %03d $((pieces / 2)))"
repair_s=$(wall "$morcelix" --join "$work/with/film.avi.m001" --to "$work/out" --yes)
cmp -s "$work/film.avi" "$work/out/film.avi" || { echo "the repaired join differs" >&2; exit 1; }

echo
echo "| row | ours, wall s | against, wall s | ratio |"
echo "|---|---|---|---|"
printf '| recovery of 5 %% (%s slices of %s bytes) for %s MiB in %s pieces of 1.38 MO, against par2 create | %.2f | %.2f | %.2f × faster |\n' \
  "$k" "$slice" "$size" "$pieces" "$ours" "$tool" "$(echo "$tool / $ours" | bc -l)"
printf '| join with one lost piece rebuilt, against the join of the whole set | %.2f | %.2f | %.2f × the join |\n' \
  "$repair_s" "$join_s" "$(echo "$repair_s / $join_s" | bc -l)"
