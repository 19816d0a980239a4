#!/bin/sh
# Sets everything up, builds, and starts Morcelix (with an optional file).
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh
exec ./build/morcelix "$@"
