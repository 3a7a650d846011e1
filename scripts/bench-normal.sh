#!/bin/bash
# Speed, size and peak memory of Normal mode beside 7-Zip (LZMA2, level 9,
# 256 MiB dictionary) in one run, on two inputs:
#  (a) about 50 MB of real game content assembled from Debian's game data
#      packages: freedoom (a Doom WAD: textures, sprites, sounds, music,
#      levels) and neverball-data (models, textures, level binaries, sounds,
#      text);
#  (b) a generated mod-like tree of 20,000 small files (scripts, configs,
#      string tables, small models and textures, short sounds, tables; a few
#      KB each), the same bytes on every run of the same build.
# Pack time includes the pack's read-back verification. Peak memory is the
# program's own; "child MiB" is its largest PNG worker child.
# Not a test: it prints the figures side by side.
#   scripts/bench-normal.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/bench-common.sh"
build=$(realpath -m "${1:-$root/build/bench}")
work=$build/bench-normal
small_files=20000

need=()
[ -f /usr/share/games/doom/freedoom2.wad ] || need+=(freedoom)
[ -d /usr/share/games/neverball/ball ] || need+=(neverball-data)
command -v 7zz >/dev/null || need+=(7zip)
[ -x /usr/bin/time ] || need+=(time)
install_packages ${need[@]+"${need[@]}"}

build_bench_target "$build" pack_bench
varidiri=$build/bench/pack_bench
child_switch=--png-worker

rm -rf "$work"
game=$work/game/content
mkdir -p "$game/doom" "$game/neverball"
cp /usr/share/games/doom/freedoom2.wad "$game/doom/"
nb=/usr/share/games/neverball
for part in ball map-easy textures snd; do
  cp -r "$nb/$part" "$game/neverball/"
done
cp "$nb"/*.txt "$game/neverball/" 2>/dev/null || true
mkdir -p "$work/small"
"$varidiri" small-tree "$work/small/content" "$small_files"

mib() { echo $(($1 / 1024)); }

# One input folder: Dova and 7-Zip pack and unpack it; prints the table rows
# and the ratios against the targets.
bench_folder() {
  local dir=$1 title=$2 content=$1/content
  echo
  echo "$title: $(find "$content" -type f | wc -l) files, $(du -sb "$content" | cut -f1) bytes"
  local dp dpm dpc du dum duc zp zpm zpc zu zum zuc
  read -r dp dpm dpc < <(measure "$varidiri" pack "$dir/content.rkarc" "$content")
  read -r du dum duc < <(measure "$varidiri" unpack "$dir/content.rkarc" "$dir/dova-out")
  diff -r "$content" "$dir/dova-out/content" >/dev/null || { echo "RKFL Dova unpack differs from the input" >&2; exit 1; }
  read -r zp zpm zpc < <(measure 7zz a -mx=9 -m0=lzma2 -md=256m "$dir/content.7z" "$content")
  read -r zu zum zuc < <(measure 7zz x -o"$dir/7z-out" "$dir/content.7z")
  local ds zs
  ds=$(stat -c %s "$dir/content.rkarc")
  zs=$(stat -c %s "$dir/content.7z")
  printf '%-10s %14s %8s %9s %10s %9s %11s %10s\n' "" "archive bytes" "pack s" "pack MiB" "child MiB" \
    "unpack s" "unpack MiB" "child MiB"
  printf '%-10s %14s %8s %9s %10s %9s %11s %10s\n' "RKFL Dova" "$ds" "$dp" "$(mib "$dpm")" "$(mib "$dpc")" \
    "$du" "$(mib "$dum")" "$(mib "$duc")"
  printf '%-10s %14s %8s %9s %10s %9s %11s %10s\n' "7-Zip" "$zs" "$zp" "$(mib "$zpm")" "-" "$zu" "$(mib "$zum")" "-"
  awk -v ds="$ds" -v zs="$zs" -v dp="$dp" -v zp="$zp" -v du="$du" -v zu="$zu" 'BEGIN {
    printf "size %.4f of 7-Zip (target <= 1), pack %.2fx (target <= 1.0, verification included), unpack %.2fx (target <= 1.1)\n",
      ds / zs, dp / zp, du / zu }'
  echo "archive sha256 $(sha256sum "$dir/content.rkarc" | cut -d' ' -f1)"
}

bench_folder "$work/game" "Game content (freedoom2.wad; neverball ball, map-easy, textures, snd)"
bench_folder "$work/small" "Small files (generated mod tree)"
