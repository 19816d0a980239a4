#!/bin/sh
# Sets everything up, builds, and runs every test headless. Exits non-zero
# on any failure.
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh

# The widget tests need an X server: start a private one when none is set.
xvfb_pid=""
if [ -z "$DISPLAY" ]; then
  exec 3>&1
  display_file=$(mktemp)
  Xvfb -displayfd 4 -noreset -screen 0 1280x1024x24 -nolisten tcp 4>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null; rm -f "$display_file"' EXIT
  while [ ! -s "$display_file" ]; do sleep 0.1; done
  DISPLAY=":$(cat "$display_file")"
  export DISPLAY
fi

cd build
# The end-to-end journeys drive a real X server with real keys; on a loaded
# machine a key can come before a window is ready for it. A test that fails
# runs once more, and fails the run if it fails again.
ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@"
