#!/bin/sh
# Installs what the tests need, builds everything, and runs every test
# headless, each once: a test that fails fails the run. Exits non-zero on
# any failure. Arguments go to ctest (-R NAME, say). CMAKE_BUILD_PARALLEL_LEVEL
# and CTEST_PARALLEL_LEVEL set how many jobs (all the processors by default).
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh --tests
cmake -S . -B build -DMORCELIX_TESTS=ON >/dev/null
cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# The widget tests need an X server: start a private one when none is set.
xvfb_pid=""
display_file=""
sampler_pid=""
peak_file=$(mktemp)
trap 'kill $xvfb_pid $sampler_pid 2>/dev/null; rm -f "$display_file" "$peak_file"' EXIT
if [ -z "$DISPLAY" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 4 -noreset -screen 0 1280x1024x24 -nolisten tcp 4>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  while [ ! -s "$display_file" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  DISPLAY=":$(cat "$display_file")"
  export DISPLAY
fi

# Shared memory (tmpfs, memory files) the tests take, sampled while they
# run: past 6 GiB the machine is close to killing processes (Xvfb, tests).
shmem_kb() { awk '/^Shmem:/ { print $2 }' /proc/meminfo; }
shmem_before=$(shmem_kb)
echo "$shmem_before" >"$peak_file"
(
  peak=$shmem_before
  while :; do
    now=$(shmem_kb)
    if [ "$now" -gt "$peak" ]; then
      peak=$now
      echo "$peak" >"$peak_file"
    fi
    sleep 0.2
  done
) &
sampler_pid=$!

cd build
status=0
ctest --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" "$@" || status=$?
kill "$sampler_pid" 2>/dev/null
wait "$sampler_pid" 2>/dev/null || true
sampler_pid=""

peak_mib=$(( ($(cat "$peak_file") - shmem_before) / 1024 ))
echo "Peak of shared memory during the tests: $peak_mib MiB (the limit is 6144 MiB)"
if [ "$peak_mib" -gt 6144 ]; then
  echo "The tests took more than 6 GiB of shared memory" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
