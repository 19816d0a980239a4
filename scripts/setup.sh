#!/bin/sh
# Installs the Debian packages Morcelix needs to build the program, or with
# --tests also those to build and run every test and to build and check its
# Debian package. Installs only what is missing; safe to run again.
#   scripts/setup.sh [--tests]
set -e

program_packages="build-essential cmake gettext libfltk1.3-dev libx11-dev libssl-dev zlib1g-dev"
test_packages="libgtest-dev xvfb xdotool x11-utils imagemagick desktop-file-utils shared-mime-info man-db libxml2-utils dosfstools debhelper dpkg-dev lintian appstream libgtk2.0-0 python3-xlib xfsprogs btrfs-progs e2fsprogs mount par2 locales"

packages=$program_packages
[ "${1:-}" = --tests ] && packages="$packages $test_packages"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "Morcelix needs Debian packages that are not installed. As root, run:" >&2
  echo "  apt-get update && apt-get install -y$missing" >&2
  exit 1
fi
$as_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq $missing
