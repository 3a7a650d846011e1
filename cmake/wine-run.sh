#!/bin/sh
# Runs a Windows program of the cross build under wine, with a prefix kept in
# the build folder so the machine's own wine setup is never touched.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
: "${DOVA_WINEPREFIX:=$here/../build/wineprefix}"
export WINEPREFIX="$DOVA_WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
loader=""
for candidate in /usr/lib/wine/wine64 /usr/lib/x86_64-linux-gnu/wine/wine64 "$(command -v wine64 2>/dev/null || true)" "$(command -v wine 2>/dev/null || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then loader=$candidate; break; fi
done
[ -n "$loader" ] || { echo "wine-run: no wine64 loader found" >&2; exit 127; }
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$loader" wineboot -i >/dev/null 2>&1 || true
fi
# Wine starts its background programs (services, the desktop) from the first
# program that needs them, and they keep that program's output open until
# wine shuts down: run straight on a test's output pipes, ctest would wait on
# a finished test for as long as any other wine program runs. So the program
# writes into files that are passed on when it ends.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
"$loader" "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit $status
