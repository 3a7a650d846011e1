#!/bin/bash
# PNG textures beside 7-Zip: packs and unpacks the PNG files of Debian's
# adwaita-icon-theme and neverball-data with RKFL Dova (Normal and Best) and
# with 7zz, and prints the split's figures beside zlib in the same run:
# share split in a pack, recipe against deflate bytes, rebuild against zlib
# (single thread), archive size, pack and unpack time, peak memory of the
# program and of its largest PNG worker child.
# Not a test: it prints the figures side by side.
#   scripts/bench-png.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/bench-common.sh"
build=${1:-$root/build/bench}
work=$build/bench-png
content=$work/content

need=()
[ -d /usr/share/games/neverball ] || need+=(neverball-data)
[ -d /usr/share/icons/Adwaita ] || need+=(adwaita-icon-theme)
command -v 7zz >/dev/null || need+=(7zip)
[ -x /usr/bin/time ] || need+=(time)
install_packages ${need[@]+"${need[@]}"}

build_bench_target "$build" varidiri
build_bench_target "$build" png_bench
build_bench_target "$build" rkarc_records
varidiri=$build/app/varidiri
child_switch=--png-worker

rm -rf "$work"
mkdir -p "$content"
for folder in /usr/share/icons/Adwaita /usr/share/games/neverball; do
  mkdir -p "$content/$(basename "$folder")"
  (cd "$folder" && find . -name '*.png' -type f -exec cp --parents -t "$content/$(basename "$folder")" {} +)
done
files=$(find "$content" -type f | wc -l)
bytes=$(du -sb "$content" | cut -f1)
echo "Content: $files PNG files, $bytes bytes"
"$build/bench/png_bench" "$content/Adwaita" "$content/neverball"

printf '\n%-12s %14s %8s %10s %10s %8s %10s %10s %10s\n' "" "archive bytes" "pack s" "pack MiB" "child MiB" \
  "unpack s" "unpack MiB" "child MiB" "PNG split"
for mode in normal best; do
  archive=$work/$mode.rkarc
  read -r p pm pc < <(measure "$varidiri" --$mode "$content")
  mv "$work/content.rkarc" "$archive"
  read -r u um uc < <(measure "$varidiri" --$mode --out "$work/$mode-out" "$archive")
  diff -r "$content" "$work/$mode-out/content" >/dev/null || { echo "RKFL Dova $mode unpack differs" >&2; exit 1; }
  pngs=$("$build/tools/rkarc_records" "$archive" | grep -c '^png ' || true)
  printf '%-12s %14s %8s %10s %10s %8s %10s %10s %10s\n' "RKFL $mode" "$(stat -c %s "$archive")" "$p" \
    "$((pm / 1024))" "$((pc / 1024))" "$u" "$((um / 1024))" "$((uc / 1024))" "$pngs/$files"
  eval "${mode}_size=$(stat -c %s "$archive") ${mode}_unpack=$u"
done
read -r zp zpm zpc < <(measure 7zz a -mx=9 "$work/content.7z" "$content")
read -r zu zum zuc < <(measure 7zz x -o"$work/7z-out" "$work/content.7z")
printf '%-12s %14s %8s %10s %10s %8s %10s %10s\n' "7zz -mx=9" "$(stat -c %s "$work/content.7z")" "$zp" \
  "$((zpm / 1024))" "-" "$zu" "$((zum / 1024))" "-"
awk -v ns="$normal_size" -v zs="$(stat -c %s "$work/content.7z")" -v nu="$normal_unpack" -v zu="$zu" 'BEGIN {
  printf "\nNormal archive %.3f of 7zz (target <= 0.9); Normal unpack %.2f s against 7zz %.2f s (target: 7zz + zlib time above)\n",
    ns / zs, nu, zu }'
