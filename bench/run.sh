#!/bin/sh
# Builds and runs the split and join benchmark against GNU split and cat.
#   bench/run.sh [size in MiB, 1024 by default] [work folder] [runs, 3]
# The benchmark works in a new folder inside the work folder ($TMPDIR or
# /tmp by default, or "" for that), removed at the end; it needs about four
# times the size free. Each operation is timed that many runs, and the best
# kept. BUILD_DIR chooses the build folder (build/).
# Without a display, a private Xvfb is started for the progress window.
set -e
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target morcelix_bench -j "$(nproc)" >/dev/null

xvfb_pid=""
display_file=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$display_file" ] && rm -f "$display_file"
  return 0
}
trap cleanup EXIT
if [ -z "$DISPLAY" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 4 -noreset -screen 0 1280x1024x24 -nolisten tcp 4>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  while [ ! -s "$display_file" ]; do sleep 0.1; done
  DISPLAY=":$(cat "$display_file")"
  export DISPLAY
fi
"$build/bench/morcelix_bench" "$@"
