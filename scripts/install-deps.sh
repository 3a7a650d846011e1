#!/bin/sh
# Installs, with apt, whatever of the build's needs is missing on a Debian 12
# machine. Run as root (or with sudo available).
set -eu

# adwaita-icon-theme and neverball-data bring real PNG files, which the
# deflate tests split and rebuild.
packages="cmake ninja-build g++ make pkg-config zlib1g-dev libgtest-dev googletest
libbenchmark-dev g++-mingw-w64-x86-64-posix wine64 xvfb xauth dpkg-dev xz-utils
adwaita-icon-theme neverball-data"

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
