#!/bin/sh
# Writes the seed inputs of the two fuzz corpora: small fonts from lv_font_conv (each bit depth,
# compressed or not, kerning by pairs and by classes) and one image of several colour formats.
# Inputs the fuzzers found are kept next to them.
set -eu
cd "$(dirname "$0")"
ROOT=$(cd ../../../../.. && pwd)
FC=$ROOT/third_party/_fetch/lv_font_conv/node_modules/.bin/lv_font_conv
T=/usr/share/fonts/truetype/dejavu
B=corpus/fuzz_binfont
mkdir -p $B corpus/fuzz_image_decoder
$FC --font $T/DejaVuSans.ttf --symbols "Ag1 " --size 8 --bpp 1 --format bin -o $B/sans8_1.font
$FC --font $T/DejaVuSans.ttf --symbols "Ag1 П€" --size 9 --bpp 2 --format bin -o $B/sans9_2_rle.font
$FC --font $T/DejaVuSerif.ttf --symbols "AVTo" --size 10 --bpp 4 --format bin -o $B/serif10_4_kern.font
$FC --font $T/DejaVuSerif.ttf --symbols "AVTo" --size 8 --bpp 3 --force-fast-kern-format \
    --format bin -o $B/serif8_3_kcls.font
$FC --font $T/DejaVuSans.ttf --symbols "gA" --size 7 --bpp 8 --no-compress --format bin \
    -o $B/sans7_8.font
$FC --font $T/DejaVuSans.ttf --symbols "gA" --size 7 --bpp 4 --no-prefilter --format bin \
    -o $B/sans7_4_noprefilter.font
python3 - <<'PY'
import struct
d = 'corpus/fuzz_image_decoder/'
def hdr(cf, w, h, stride, flags=0):
    return struct.pack('<BBHHHHH', 0x19, cf, flags, w, h, stride, 0)
open(d + 'i2.bin', 'wb').write(hdr(8, 4, 2, 1) + bytes([0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 128, 0, 0, 0, 0, 0x1B, 0xE4]))
open(d + 'i1.bin', 'wb').write(hdr(7, 12, 2, 2) + bytes([0, 0, 0, 255, 255, 255, 255, 255]) + bytes([0xF0, 0x0F, 0xAA, 0x55]))
open(d + 'a4.bin', 'wb').write(hdr(0x0D, 3, 2, 2) + bytes([0x8F, 0x30, 0x12, 0xF0]))
open(d + 'rgb565a8.bin', 'wb').write(hdr(0x14, 2, 2, 4) + bytes([0x1F, 0, 0xE0, 7, 0, 0xF8, 0xFF, 0xFF]) + bytes([255, 128, 64, 0]))
open(d + 'argb.bin', 'wb').write(hdr(0x10, 2, 1, 8) + bytes([1, 2, 3, 255, 4, 5, 6, 128]))
open(d + 'rgb888.bin', 'wb').write(hdr(0x0F, 2, 2, 6) + bytes(range(12)))
open(d + 'comp.bin', 'wb').write(hdr(0x0F, 2, 2, 6, 8) + struct.pack('<III', 1, 12, 12) + bytes(12))
PY
