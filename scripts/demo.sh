#!/bin/sh
# The main job on generated content: installs what the program needs and is
# missing, builds the Linux program and its tools (no tests), writes a sample
# folder of game-like files, packs it into a verified archive and unpacks it
# again, and checks every byte. A failed build shows what the compiler said.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

sh "$root/scripts/install-deps.sh" program
mkdir -p "$root/build"
log="$root/build/demo-build.log"
echo "== Building the program"
if ! sh "$root/scripts/build.sh" program varidiri make_sample rkarc_records >"$log" 2>&1; then
  echo "The build failed. What it said (all of it is in $log):" >&2
  grep -v '^\[[0-9]*/[0-9]*\] ' "$log" | tail -n 200 >&2
  exit 1
fi
bin="$root/build/program"

demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
"$bin/tools/make_sample" "$demo/Rockfield Sample"

exe="$bin/app/varidiri"
echo "== Packing"
"$exe" --normal "$demo/Rockfield Sample"
echo "== How the archive stores each file"
"$bin/tools/rkarc_records" "$demo/Rockfield Sample.rkarc"
echo "== Unpacking"
"$exe" --out "$demo/unpacked" "$demo/Rockfield Sample.rkarc"
echo "== Comparing"
diff -r "$demo/Rockfield Sample" "$demo/unpacked/Rockfield Sample"
echo "The unpacked folder is identical to the sample."
