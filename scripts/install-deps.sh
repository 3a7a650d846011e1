#!/bin/sh
# Installs, with apt, whatever of the build's needs is missing on a Debian 12
# machine. Run as root (or with sudo available).
#   install-deps.sh [program|all]
# program: what building the Linux program needs (the demo); all (the
# default): also the tests, the sanitizer build and the Windows build.
set -eu
set_name=${1:-all}

# The compiler and build tools; dpkg-dev and xz-utils unpack the Debian source
# packages the build fetches (the LZMA SDK, and zlib for Windows).
program="cmake ninja-build g++ zlib1g-dev dpkg-dev xz-utils"
# googletest: its sources, built with the tests. The mingw-w64 compiler and
# wine64: the Windows program and its tests; xvfb and xauth: a display for
# the window tests under wine. adwaita-icon-theme and
# neverball-data: real PNG files, which the deflate tests split and rebuild.
tests="googletest g++-mingw-w64-x86-64-posix wine64 xvfb xauth adwaita-icon-theme neverball-data"

case "$set_name" in
  program) packages=$program ;;
  all) packages="$program $tests" ;;
  *) echo "install-deps.sh: unknown set $set_name (program or all)" >&2; exit 2 ;;
esac

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
fi
