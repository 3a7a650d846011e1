# Shared by the benchmark scripts (sourced, not run).

# Installs the Debian packages named, when any are given.
install_packages() {
  if [ $# -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
  fi
}

# Configures a Release build without tests in folder $1 (once) and builds
# target $2 there.
build_bench_target() {
  if [ ! -f "$1/build.ninja" ]; then
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVA_TESTS=OFF -DDOVA_DEPS_DIR="$root/build/deps" >/dev/null
  fi
  cmake --build "$1" --target "$2" >/dev/null
}
