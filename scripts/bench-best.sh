#!/bin/bash
# Best mode beside Normal and 7-Zip in one run, on two folders:
#  (a) PNG-free game content (freedoom's WAD; neverball-data's levels, sounds
#      and text): Best must give the Normal archive byte for byte;
#  (b) neverball-data's ball, map-easy, textures, snd and text: Best must be
#      no larger than Normal, and its unpack no slower than its archive's own
#      probed unpack seconds.
# For every PAQ stream its size beside LZMA2 (Normal) and xz -9e on the same
# bytes, its probed unpack seconds and its decode wall time; pack and unpack
# time, peak memory of the program and of its largest PAQ worker child.
# Not a test: it prints the figures side by side.
#   scripts/bench-best.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/bench-common.sh"
build=$(realpath -m "${1:-$root/build/bench}")
work=$build/bench-best

need=()
[ -d /usr/share/games/neverball ] || need+=(neverball-data)
[ -f /usr/share/games/doom/freedoom2.wad ] || need+=(freedoom)
command -v 7zz >/dev/null || need+=(7zip)
command -v xz >/dev/null || need+=(xz-utils)
[ -x /usr/bin/time ] || need+=(time)
install_packages ${need[@]+"${need[@]}"}

build_bench_target "$build" varidiri
build_bench_target "$build" rkarc_records
varidiri=$build/app/varidiri
records=$build/tools/rkarc_records
child_switch=--paq-worker
nb=/usr/share/games/neverball

rm -rf "$work"
mkdir -p "$work/a/content" "$work/b/content"
cp /usr/share/games/doom/freedoom2.wad "$work/a/content/"
(cd "$nb" && find map-* snd -type f ! -name '*.png' -exec cp --parents -t "$work/a/content" {} + \
  && cp ./*.txt "$work/a/content/")
(cd "$nb" && cp -r ball map-easy textures snd "$work/b/content/" && cp ./*.txt "$work/b/content/")

for set in a b; do
  dir=$work/$set
  echo
  echo "Folder ($set): $(find "$dir/content" -type f | wc -l) files, $(du -sb "$dir/content" | cut -f1) bytes"
  printf '%-12s %14s %8s %10s %10s %8s %10s %10s\n' "" "archive bytes" "pack s" "pack MiB" "child MiB" \
    "unpack s" "unpack MiB" "child MiB"
  for mode in normal best; do
    archive=$dir/$mode.rkarc
    read -r p pm pc < <(measure "$varidiri" --$mode "$dir/content")
    mv "$dir/content.rkarc" "$archive"
    read -r u um uc < <(measure "$varidiri" --$mode --out "$dir/$mode-out" "$archive")
    diff -r "$dir/content" "$dir/$mode-out/content" >/dev/null || { echo "RKFL Dova $mode unpack differs" >&2; exit 1; }
    printf '%-12s %14s %8s %10s %10s %8s %10s %10s\n' "RKFL $mode" "$(stat -c %s "$archive")" "$p" \
      "$((pm / 1024))" "$((pc / 1024))" "$u" "$((um / 1024))" "$((uc / 1024))"
    eval "${mode}_unpack=$u"
  done
  read -r zp zpm zpc < <(measure 7zz a -mx=9 "$dir/content.7z" "$dir/content")
  read -r zu zum zuc < <(measure 7zz x -o"$dir/7z-out" "$dir/content.7z")
  printf '%-12s %14s %8s %10s %10s %8s %10s %10s\n' "7zz -mx=9" "$(stat -c %s "$dir/content.7z")" "$zp" \
    "$((zpm / 1024))" "-" "$zu" "$((zum / 1024))" "-"

  normal_size=$(stat -c %s "$dir/normal.rkarc")
  best_size=$(stat -c %s "$dir/best.rkarc")
  probed=$("$records" --streams "$dir/best.rkarc" | awk '{s += $10} END {printf "%.2f", s}')
  if [ "$set" = a ]; then
    cmp -s "$dir/normal.rkarc" "$dir/best.rkarc" && verdict="identical to Normal" || verdict="DIFFERS from Normal"
    echo "Best archive: $verdict"
  else
    [ "$best_size" -le "$normal_size" ] && verdict="no larger than Normal" || verdict="LARGER than Normal"
    echo "Best archive: $verdict ($best_size against $normal_size bytes)"
    awk -v u="$best_unpack" -v n="$normal_unpack" -v s="$probed" 'BEGIN {
      printf "Best unpack %.2f s against its probed %.2f s plus Normal'"'"'s %.2f s: %s\n", u, s, n,
        (u <= s + n ? "within" : "SLOWER") }'
  fi

  # Every PAQ stream beside LZMA2 and xz -9e on the same bytes (the stream
  # decoded from the Best archive).
  "$records" --streams "$dir/best.rkarc" | awk '$4 == 2 {print $2, $6, $8, $10}' | while read -r id raw packed secs; do
    start=$(date +%s.%N)
    "$records" --stream-bytes "$dir/best.rkarc" "$id" "$work/stream.bin"
    decode=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {printf "%.2f", e - s}')
    lzma2=$("$records" --lzma2 "$work/stream.bin")
    xzs=$(xz -9e -c "$work/stream.bin" | wc -c)
    printf 'PAQ stream %3s: raw %10s  PAQ %10s  LZMA2 %10s  xz -9e %10s  probed %8s s  decoded in %6s s\n' \
      "$id" "$raw" "$packed" "$lzma2" "$xzs" "$secs" "$decode"
  done
done
