#!/bin/sh
# Installs what is missing, builds the Linux, sanitizer and Windows targets,
# and runs every test: natively, under ASan/UBSan, and the Windows build
# under wine.
#
# The three builds and all their tests run as one ctest pool in build/all
# (cmake/test-pool.cmake): a build's tests start as soon as it is built,
# beside the builds still running, the slowest first, so the machine's cores
# stay busy to the end. Tests are named <build>/<test>, the builds
# themselves <build>/build; ctest's summary at the end lists whatever failed,
# with its output above.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 4)

sh "$root/scripts/install-deps.sh"

for build in linux asan windows; do
  sh "$root/scripts/build.sh" --configure "$build"
done

# The processors each build runs on: the Linux and sanitizer builds, whose
# tests are the slowest, side by side on half the cores each; the Windows
# build on a quarter once one of them is done, beside its tests.
share() { echo $(( jobs * $1 / 4 > 0 ? jobs * $1 / 4 : 1 )); }
pool="$root/build/all"
cmake -DSOURCE="$root" -DPOOL="$pool" -DSEED_COSTS="$root/scripts/test-costs.txt" \
  -DBUILDS="linux:$(share 2);asan:$(share 2);windows:$(share 1)" -P "$root/cmake/test-pool.cmake"

export DOVA_WINEPREFIX="$root/build/wineprefix"
echo "== Builds and tests: Linux, Linux under AddressSanitizer (with its leak check) and UndefinedBehaviorSanitizer, Windows under wine"
ctest --test-dir "$pool" -j "$jobs" --resource-spec-file "$pool/resources.json" --output-on-failure
