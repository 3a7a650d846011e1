#!/bin/sh
# The main job on generated content: installs what is missing, builds the
# Linux program, writes a sample folder of game-like files, packs it into a
# verified archive and unpacks it again, and checks every byte.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

sh "$root/scripts/install-deps.sh"
sh "$root/scripts/build.sh" linux >/dev/null

demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
"$root/build/linux/tools/make_sample" "$demo/Rockfield Sample"

exe="$root/build/linux/app/varidiri"
echo "== Packing"
"$exe" --normal "$demo/Rockfield Sample"
echo "== How the archive stores each file"
"$root/build/linux/tools/rkarc_records" "$demo/Rockfield Sample.rkarc"
echo "== Unpacking"
"$exe" --out "$demo/unpacked" "$demo/Rockfield Sample.rkarc"
echo "== Comparing"
diff -r "$demo/Rockfield Sample" "$demo/unpacked/Rockfield Sample"
echo "The unpacked folder is identical to the sample."
