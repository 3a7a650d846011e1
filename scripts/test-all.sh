#!/bin/sh
# Installs what is missing, builds the Linux, sanitizer and Windows targets,
# and runs every test: natively, under ASan/UBSan, and the Windows build
# under wine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 4)

sh "$root/scripts/install-deps.sh"

sh "$root/scripts/build.sh" linux
sh "$root/scripts/build.sh" asan
sh "$root/scripts/build.sh" windows

export DOVA_WINEPREFIX="$root/build/wineprefix"
# Make the wine prefix once, before tests run side by side in it.
sh "$root/cmake/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true

status=0
echo "== Linux tests"
ctest --test-dir "$root/build/linux" -j "$jobs" --output-on-failure || status=1
echo "== Linux tests under AddressSanitizer (with its leak check) and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$root/build/asan" -j "$jobs" --output-on-failure || status=1
echo "== Windows tests under wine"
ctest --test-dir "$root/build/windows" -j "$jobs" --output-on-failure || status=1
exit $status
