#!/bin/sh
# Installs what Morcelix needs to build and test on Debian, then builds it
# in build/. Safe to run again: it installs only what is missing.
set -e
cd "$(dirname "$0")/.."

packages="build-essential cmake libfltk1.3-dev libgtest-dev libbenchmark-dev xvfb xdotool x11-utils imagemagick desktop-file-utils shared-mime-info man-db libxml2-utils dosfstools libgtk2.0-0 python3-xlib libssl-dev"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
  $as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq $missing
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
