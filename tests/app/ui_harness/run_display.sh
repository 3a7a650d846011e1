#!/bin/sh
# Runs a Windows program that opens windows: under Xvfb and wine, in a wine
# prefix of its own (a wine session belongs to one display, and the other
# Windows tests run displayless in the shared prefix at the same time), at
# the given DPI. Waits for the wine session to end, so the next run starts
# a fresh one on its own display.
# Usage: run_display.sh <wine-run.sh> <prefix folder> <dpi> <program> [arguments...]
set -eu
wine_run=$1
prefix=$2
dpi=$3
shift 3
export DOVA_WINEPREFIX="$prefix"
server=""
for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver 2>/dev/null || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then server=$candidate; break; fi
done
# A session left from before (made without a display) must end first.
wait_for_session() {
  if [ -n "$server" ] && [ -d "$prefix" ]; then
    WINEPREFIX="$prefix" "$server" -w || true
  fi
}
wait_for_session
if [ ! -f "$prefix/dova-dpi-$dpi" ]; then
  # The first call makes the prefix.
  hex=$(printf '%x' "$dpi")
  sh "$wine_run" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "0x$hex" /f >/dev/null 2>&1
  sh "$wine_run" reg add "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts" \
    /v LogPixels /t REG_DWORD /d "0x$hex" /f >/dev/null 2>&1
  wait_for_session
  rm -f "$prefix"/dova-dpi-*
  touch "$prefix/dova-dpi-$dpi"
fi
status=0
# Runs started side by side look for a free display from different numbers,
# so they do not race for the same one.
xvfb-run -a -n $((90 + dpi)) -s "-screen 0 1600x1200x24" sh "$wine_run" "$@" || status=$?
wait_for_session
exit $status
