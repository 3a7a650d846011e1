#!/bin/sh
# Fetch and unpack a Debian source package into DEST, using a temporary
# deb-src list made from this machine's own apt sources, so the machine's
# apt configuration is left untouched.
#   fetch-debian-source.sh PACKAGE PINNED_VERSION DEST
# Takes exactly PINNED_VERSION: when the apt sources no longer have it, it
# fails with a line that names the versions they do have, rather than build
# from another version than the one the project was tested with.
set -eu
pkg=$1
pin=$2
dest=$3
if [ -z "$pin" ]; then
  echo "fetch-debian-source: no version given for $pkg" >&2
  exit 1
fi

if [ -f "$dest/.fetched" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/sources.list.d"

# deb822 sources: turn "Types: deb" into "Types: deb-src".
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -e 's/^Types:.*/Types: deb-src/' "$f" > "$work/sources.list.d/$(basename "$f")"
done
# one-line sources
: > "$work/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n -e 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >> "$work/sources.list"
done

opts="-o Dir::Etc::SourceList=$work/sources.list -o Dir::Etc::SourceParts=$work/sources.list.d -o Dir::State::Lists=$work/lists -o Debug::NoLocking=1 -o APT::Sandbox::User=root"
# shellcheck disable=SC2086
apt-get $opts -qq update
mkdir -p "$work/get"
cd "$work/get"
# shellcheck disable=SC2086
if ! apt-get $opts -qq source --only-source "$pkg=$pin" >"$work/source.log" 2>&1; then
  # shellcheck disable=SC2086
  have=$(apt-cache $opts showsrc --only-source "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | tr '\n' ' ' | sed 's/ $//')
  echo "fetch-debian-source: $pkg $pin is not in this machine's apt sources any more (they have: ${have:-no version}); update the pinned version in cmake/Dependencies.cmake" >&2
  tail -n 3 "$work/source.log" >&2
  exit 1
fi
src=$(find . -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$src" ] || { echo "fetch-debian-source: no source tree for $pkg" >&2; exit 1; }
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$src" "$dest"
echo "$pin" > "$dest/.fetched"
echo "fetch-debian-source: fetched $pkg $pin into $dest"
