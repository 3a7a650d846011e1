#!/bin/bash
# Sizes, speed and memory of the context-mixing coder (in-process, paq_tool)
# beside xz -9e, on real data from Debian packages:
#   text:    the Debian Reference (debian-reference-en), its plain-text edition,
#            first 512 KiB
#   plain:   the megaglest_editor program (megaglest), first 1 MiB
#   images:  at least 512 KiB of raw pixels per image kind (palette, grey,
#            RGB, RGBA), unfiltered from the PNGs of neverball-data,
#            pingus-data and megaglest-data (installed with megaglest), and
#            8-bit noise in rows of 32,768 bytes
# Prints sizes at levels 1 and 4 with their ratio to xz -9e, encode and
# decode bytes/s at level 1, and peak memory at levels 1 to 4 beside the
# backend's memory need and child limit. Not a test: it prints figures.
#   scripts/bench-paq.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/bench-common.sh"
build=${1:-$root/build/bench}
work=$build/bench-paq
mkdir -p "$work"

text_src=/usr/share/debian-reference/debian-reference.en.txt.gz
plain_src=/usr/games/megaglest_editor
need=()
[ -f "$text_src" ] || need+=(debian-reference-en)
[ -f "$plain_src" ] || need+=(megaglest)
[ -d /usr/share/games/neverball ] || need+=(neverball-data)
[ -d /usr/share/games/pingus ] || need+=(pingus-data)
command -v xz >/dev/null || need+=(xz-utils)
command -v python3 >/dev/null || need+=(python3)
[ -x /usr/bin/time ] || need+=(time)
install_packages ${need[@]+"${need[@]}"}

build_bench_target "$build" paq_tool
tool=$build/tools/paq_tool

# Data files and their segment lists (kind:width:length,...).
echo "Packages: $(dpkg-query -W -f '${Package} ${Version}, ' debian-reference-en megaglest neverball-data pingus-data xz-utils)"
# The first 512 KiB of the text and 1 MiB of the program keep a run short.
gzip -dc "$text_src" > "$work/text.full"
head -c 524288 "$work/text.full" > "$work/text.bin"
echo "1:0:$(stat -c %s "$work/text.bin")" > "$work/text.seg"
head -c 1048576 "$plain_src" > "$work/plain.bin"
echo "0:0:$(stat -c %s "$work/plain.bin")" > "$work/plain.seg"

# Unfilters 8-bit PNGs of one colour type into raw pixels until 512 KiB are
# gathered; one segment per image.
python3 - "$work" /usr/share/games/neverball /usr/share/games/pingus /usr/share/games/megaglest <<'PY'
import os, struct, sys, zlib
work, roots = sys.argv[1], sys.argv[2:]
kinds = {3: (2, 1, "palette"), 0: (3, 1, "grey"), 2: (4, 3, "rgb"), 6: (5, 4, "rgba")}
want = 512 * 1024
got = {k: (bytearray(), []) for k in kinds}
def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n": return None
    at, idat, head = 8, b"", None
    while at + 8 <= len(data):
        n, t = struct.unpack(">I4s", data[at:at + 8]); body = data[at + 8:at + 8 + n]; at += 12 + n
        if t == b"IHDR": head = struct.unpack(">IIBBBBB", body)
        elif t == b"IDAT": idat += body
        elif t == b"IEND": break
    if not head: return None
    w, h, depth, ct, _, _, interlace = head
    if depth != 8 or interlace or ct not in kinds: return None
    bpp = kinds[ct][1]; stride = w * bpp
    raw = zlib.decompress(idat); out = bytearray(); prev = bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]; row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0; b = prev[i]; c = prev[i - bpp] if i >= bpp else 0
            if f == 1: row[i] = (row[i] + a) & 255
            elif f == 2: row[i] = (row[i] + b) & 255
            elif f == 3: row[i] = (row[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += row; prev = row
    return ct, stride, bytes(out)
for base in roots:
    for d, _, files in sorted(os.walk(base)):
        for name in sorted(files):
            if not name.endswith(".png"): continue
            try: r = pixels(os.path.join(d, name))
            except Exception: r = None
            if not r: continue
            ct, stride, px = r
            buf, segs = got[ct]
            if len(buf) >= want or stride > 262144 or not px: continue
            buf += px; segs.append("%d:%d:%d" % (kinds[ct][0], stride, len(px)))
for ct, (kind, bpp, name) in kinds.items():
    buf, segs = got[ct]
    if len(buf) < want: print("only %d bytes of %s pixels found" % (len(buf), name), file=sys.stderr)
    open(os.path.join(work, name + ".bin"), "wb").write(buf)
    open(os.path.join(work, name + ".seg"), "w").write(",".join(segs) + "\n")
PY

# 8-bit noise in rows of 32,768 bytes, the widest the mirror scan reads:
# 512 KiB of a fixed pseudo-random sequence, coded as a grey image.
python3 -c "import random, sys; r = random.Random(1); open(sys.argv[1], 'wb').write(bytes(r.getrandbits(8) for _ in range(32768 * 16)))" "$work/noise8.bin"
echo "3:32768:524288" > "$work/noise8.seg"

# Peak resident KiB and wall seconds of one command.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || {
    cat "$work/err.txt" >&2; exit 1; }
  read -r secs kib <"$work/time.txt"
  echo "$secs $kib"
}

# Memory need of one encode chunk (the PAQ backend's table: coder, models by
# kinds present, 24/32-bit images, data) and its child limit (need + need/4),
# in MiB, for a kind, level and data length.
need_mib() { # kind level bytes
  awk -v k="$1" -v l="$2" -v c="$3" 'BEGIN {
    u = 65536 * 2 ^ l
    b = (k == 0) ? 629145600 : ((k == 2 || k == 3) ? 692060160 : 419430400)
    img = (k == 4 || k == 5) ? 272629760 : 0
    need = u * 120 + b + img + 4 * c + 2 * int(c / 16) + 67239936
    printf "%d %d\n", need / 1048576, (need + int(need / 4)) / 1048576 }'
}

printf '%-8s %9s %9s %9s %7s %9s %7s %9s %9s  %s\n' data bytes xz-9e L1 L1/xz L4 L4/xz "enc B/s" "dec B/s" "peak MiB L1..L4 (need/limit)"
for name in text plain palette grey noise8 rgb rgba; do
  in=$work/$name.bin
  segs=$(cat "$work/$name.seg")
  [ -s "$in" ] || continue
  bytes=$(stat -c %s "$in")
  xzsize=$(xz -9e -c "$in" | wc -c)
  read -r es em < <(measure "$tool" encode --level 1 --segments "$segs" "$in" "$work/$name.l1")
  read -r ds dm < <(measure "$tool" decode --level 1 --segments "$segs" "$work/$name.l1" "$work/$name.back")
  cmp -s "$in" "$work/$name.back" || { echo "$name: level-1 decode differs" >&2; exit 1; }
  l1=$(stat -c %s "$work/$name.l1")
  peaks="$((em / 1024))"
  for level in 2 3 4; do
    read -r s m < <(measure "$tool" encode --level "$level" --segments "$segs" "$in" "$work/$name.l$level")
    peaks="$peaks/$((m / 1024))"
  done
  l4=$(stat -c %s "$work/$name.l4")
  kind=${segs%%:*}
  read -r need limit < <(need_mib "$kind" 1 "$bytes")
  awk -v n="$name" -v b="$bytes" -v x="$xzsize" -v l1="$l1" -v l4="$l4" -v es="$es" -v ds="$ds" -v p="$peaks" -v nd="$need" -v li="$limit" 'BEGIN {
    printf "%-8s %9d %9d %9d %7.3f %9d %7.3f %9.0f %9.0f  %s (L1 %d/%d)\n", n, b, x, l1, l1 / x, l4, l4 / x, b / es, b / ds, p, nd, li }'
done
echo
echo "Targets: L4/xz <= 0.90 for text, <= 1 elsewhere; level-1 decode >= 10,240 B/s (plain, text), 61,440 (8-bit), 22,528 (24/32-bit); encode within 10% of decode; peak under the child limit."
