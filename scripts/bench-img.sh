#!/bin/bash
# Size and speed of the image coder on real textures: the 24- and 32-bit PNG
# textures of Debian's neverball-data, decoded to raw pixels and coded
# through the image backend (one segment per image), beside 7-Zip (LZMA2,
# level 9) on the same raw files. Prints encode and decode speed per slice
# thread and the block's predicted unpack seconds.
# Not a test: it prints the figures side by side.
#   scripts/bench-img.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/bench-common.sh"
build=${1:-$root/build/bench}

need=()
[ -d /usr/share/games/neverball ] || need+=(neverball-data)
command -v 7zz >/dev/null || need+=(7zip)
install_packages ${need[@]+"${need[@]}"}

build_bench_target "$build" img_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/img_bench" "$work/raw" /usr/share/games/neverball | tee "$work/img.txt"
img=$(sed -n 's/^IMG_BYTES //p' "$work/img.txt")
(cd "$work/raw" && 7zz a -mx=9 "$work/raw.7z" . >/dev/null)
sevenzip=$(stat -c %s "$work/raw.7z")
echo "7zz -mx=9: $sevenzip bytes"
awk -v a="$img" -v b="$sevenzip" 'BEGIN { printf "image coder / 7zz: %.3f\n", a / b }'
