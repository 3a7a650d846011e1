#!/bin/bash
# Speed of the deflate reconstruction beside zlib: split and rebuild
# throughput on the tests' large inputs and on the IDAT streams of real PNG
# files (Debian's neverball-data and adwaita-icon-theme), each next to zlib
# compressing the same data at the level the stream was made with.
# Then one split pass and one rebuild pass over the neverball IDAT streams on
# one thread, each alone, with the processor seconds they took: the figures
# that a busy machine moves least (compare two builds by running both in turn).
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
passes=$build/deflate-passes
rm -rf "$passes"
[ -x /usr/bin/time ] || install_packages time
/usr/bin/time -f "split pass: %U s user, %e s wall" "$build/bench/deflate_bench" --split-to "$passes" /usr/share/games/neverball
/usr/bin/time -f "rebuild pass: %U s user, %e s wall" "$build/bench/deflate_bench" --join-from "$passes"
