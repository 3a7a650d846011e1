#!/bin/sh
# Configures and builds one target into build/<name>.
#   build.sh linux|asan|windows
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1
deps="$root/build/deps"
jobs=$(nproc 2>/dev/null || echo 4)
case "$target" in
  linux)   extra="-DCMAKE_BUILD_TYPE=Release" ;;
  asan)    extra="-DCMAKE_BUILD_TYPE=Debug -DDOVA_SANITIZE=ON -DDOVA_BENCHMARKS=OFF" ;;
  windows) extra="-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchain-mingw64.cmake -DDOVA_BENCHMARKS=OFF" ;;
  *) echo "build.sh: unknown target $target" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
cmake -S "$root" -B "$root/build/$target" -G Ninja -DDOVA_DEPS_DIR="$deps" $extra >/dev/null
cmake --build "$root/build/$target" -j "$jobs"
