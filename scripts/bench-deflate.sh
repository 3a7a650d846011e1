#!/bin/bash
# Speed of the deflate reconstruction beside zlib: split and rebuild
# throughput on the tests' large inputs and on the IDAT streams of real PNG
# files (Debian's neverball-data and adwaita-icon-theme), each next to zlib
# compressing the same data at the level the stream was made with.
# Not a test: it prints the figures side by side.
#   scripts/bench-deflate.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}

need=()
[ -d /usr/share/games/neverball ] || need+=(neverball-data)
[ -d /usr/share/icons/Adwaita ] || need+=(adwaita-icon-theme)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVA_TESTS=OFF -DDOVA_DEPS_DIR="$root/build/deps" >/dev/null
fi
cmake --build "$build" --target deflate_bench >/dev/null
"$build/bench/deflate_bench" /usr/share/games/neverball /usr/share/icons/Adwaita
