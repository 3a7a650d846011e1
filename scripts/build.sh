#!/bin/sh
# Configures and builds one build into build/<name>: everything, or only the
# targets named after it; with --configure, configures it only.
#   build.sh [--configure] linux|asan|windows|program [target...]
# program is the Linux program and tools alone, without tests or benchmarks.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
configure_only=false
if [ "${1:-}" = "--configure" ]; then
  configure_only=true
  shift
fi
target=$1
shift
deps="$root/build/deps"
jobs=$(nproc 2>/dev/null || echo 4)
case "$target" in
  linux)   extra="-DCMAKE_BUILD_TYPE=Release" ;;
  asan)    extra="-DCMAKE_BUILD_TYPE=Debug -DDOVA_SANITIZE=ON -DDOVA_BENCHMARKS=OFF" ;;
  program) extra="-DCMAKE_BUILD_TYPE=Release -DDOVA_TESTS=OFF -DDOVA_BENCHMARKS=OFF" ;;
  windows) extra="-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchain-mingw64.cmake -DDOVA_BENCHMARKS=OFF" ;;
  *) echo "build.sh: unknown target $target" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
cmake -S "$root" -B "$root/build/$target" -G Ninja -DDOVA_DEPS_DIR="$deps" $extra >/dev/null
if $configure_only; then
  exit 0
elif [ $# -gt 0 ]; then
  cmake --build "$root/build/$target" -j "$jobs" --target "$@"
else
  cmake --build "$root/build/$target" -j "$jobs"
fi
