#!/bin/sh
# Installs what the program needs, builds the program alone (no tests, no
# benchmark) in build/, and starts it with the arguments given: a FILE is
# taken from the folder this is run from.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DMORCELIX_TESTS=OFF >/dev/null
cmake --build "$root/build" --target morcelix -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
exec "$root/build/morcelix" "$@"
