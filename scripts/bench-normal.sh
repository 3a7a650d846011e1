#!/bin/bash
# Speed and size of Normal mode beside 7-Zip (LZMA2, level 9, 256 MiB
# dictionary) on about 50 MB of real game content assembled from Debian's
# game data packages: freedoom (a Doom WAD: textures, sprites, sounds, music,
# levels) and neverball-data (models, textures, level binaries, sounds, text).
# Not a test: it prints the figures of both side by side.
#   scripts/bench-normal.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/bench-common.sh"
build=${1:-$root/build/bench}
work=$build/bench-normal
content=$work/content

need=()
[ -f /usr/share/games/doom/freedoom2.wad ] || need+=(freedoom)
[ -d /usr/share/games/neverball/ball ] || need+=(neverball-data)
command -v 7zz >/dev/null || need+=(7zip)
[ -x /usr/bin/time ] || need+=(time)
install_packages ${need[@]+"${need[@]}"}

build_bench_target "$build" pack_bench

rm -rf "$work"
mkdir -p "$content/doom" "$content/neverball"
cp /usr/share/games/doom/freedoom2.wad "$content/doom/"
nb=/usr/share/games/neverball
for part in ball map-easy textures snd; do
  cp -r "$nb/$part" "$content/neverball/"
done
cp "$nb"/*.txt "$content/neverball/" 2>/dev/null || true
files=$(find "$content" -type f | wc -l)
bytes=$(du -sb "$content" | cut -f1)
echo "Content: $files files, $bytes bytes (freedoom2.wad; neverball ball, map-easy, textures, snd)"

# Wall seconds and peak resident KiB of one command.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || {
    cat "$work/err.txt" >&2; exit 1; }
  read -r secs kib <"$work/time.txt"
  echo "$secs $kib"
}

read -r dpack dpackmem < <(measure "$build/bench/pack_bench" pack "$work/content.rkarc" "$content")
read -r dunpack dunpackmem < <(measure "$build/bench/pack_bench" unpack "$work/content.rkarc" "$work/dova-out")
dsize=$(stat -c %s "$work/content.rkarc")
diff -r "$content" "$work/dova-out/content" >/dev/null || { echo "RKFL Dova unpack differs from the input" >&2; exit 1; }

read -r zpack zpackmem < <(measure 7zz a -mx=9 -m0=lzma2 -md=256m "$work/content.7z" "$content")
read -r zunpack zunpackmem < <(measure 7zz x -o"$work/7z-out" "$work/content.7z")
zsize=$(stat -c %s "$work/content.7z")

printf '\n%-10s %14s %10s %12s %10s %12s\n' "" "archive bytes" "pack s" "pack MiB" "unpack s" "unpack MiB"
printf '%-10s %14s %10s %12s %10s %12s\n' "RKFL Dova" "$dsize" "$dpack" "$((dpackmem / 1024))" "$dunpack" "$((dunpackmem / 1024))"
printf '%-10s %14s %10s %12s %10s %12s\n' "7-Zip" "$zsize" "$zpack" "$((zpackmem / 1024))" "$zunpack" "$((zunpackmem / 1024))"
awk -v ds="$dsize" -v zs="$zsize" -v dp="$dpack" -v zp="$zpack" -v du="$dunpack" -v zu="$zunpack" 'BEGIN {
  printf "\nsize %.4f of 7-Zip (target <= 1), pack %.2fx (target <= 1.5, verification included), unpack %.2fx (target <= 1.5)\n",
    ds / zs, dp / zp, du / zu }'
