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

# Largest resident KiB of any worker child of $varidiri started with
# $child_switch while the command runs (the program's path keeps out the
# children of other builds on the machine); $work is the script's scratch
# folder.
watch_children() {
  local max=0 rss
  while [ -e "$work/watching" ]; do
    for rss in $(ps -e -o rss=,args= | awk -v s="$varidiri $child_switch " 'index($0, s) {print $1}'); do
      [ "$rss" -gt "$max" ] && max=$rss
    done
    sleep 0.05
  done
  echo "$max" >"$work/child.txt"
}

# Wall seconds, peak resident KiB of the program and of its largest child.
measure() {
  touch "$work/watching"
  watch_children &
  local watcher=$!
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || {
    rm -f "$work/watching"; cat "$work/out.txt" "$work/err.txt" >&2; exit 1; }
  rm -f "$work/watching"
  wait "$watcher"
  read -r secs kib <"$work/time.txt"
  echo "$secs $kib $(cat "$work/child.txt")"
}
