#!/bin/bash
# Speed of the deflate reconstruction beside zlib: split and rebuild
# throughput on the tests' large inputs and on the IDAT streams of real PNG
# files (Debian's neverball-data and adwaita-icon-theme), each next to zlib
# compressing the same data at the level the stream was made with.
# Not a test: it prints the figures side by side.
#   scripts/bench-deflate.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/bench-common.sh"
build=${1:-$root/build/bench}

need=()
[ -d /usr/share/games/neverball ] || need+=(neverball-data)
[ -d /usr/share/icons/Adwaita ] || need+=(adwaita-icon-theme)
install_packages ${need[@]+"${need[@]}"}

build_bench_target "$build" deflate_bench
"$build/bench/deflate_bench" /usr/share/games/neverball /usr/share/icons/Adwaita
