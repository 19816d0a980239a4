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
if [ -z "$DISPLAY" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 4 -noreset -screen 0 1280x1024x24 -nolisten tcp 4>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null; rm -f "$display_file"' EXIT
  while [ ! -s "$display_file" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  DISPLAY=":$(cat "$display_file")"
  export DISPLAY
fi

cd build
ctest --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" "$@"
