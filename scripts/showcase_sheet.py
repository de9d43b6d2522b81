#!/usr/bin/env python3
"""Contact sheet of a corvina-sim --frames folder: one row per picture of the back display, the
back picture with the front picture shown at the same device time beside it, in time order.

Usage: showcase_sheet.py FRAMES_DIR OUT.png [--columns N]
"""
import os
import re
import struct
import sys
import zlib

NAME = re.compile(r"^(front|back)_(\d+\.\d+)ms\.png$")


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    pos, idat, width, height, ctype = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or ctype not in (0, 2) or interlace:
                raise ValueError(path + ": only 8-bit grey or RGB pictures")
        elif kind == b"IDAT":
            idat += body
    bpp = 3 if ctype == 2 else 1
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        if bpp == 1:
            line = bytearray(v for v in line for _ in range(3))
        rows.append(line)
        prev = line if bpp == 3 else bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 1
    folder, out_path = argv[1], argv[2]
    columns = int(argv[4]) if len(argv) > 4 and argv[3] == "--columns" else 3
    frames = {"front": [], "back": []}
    for name in os.listdir(folder):
        m = NAME.match(name)
        if m:
            frames[m.group(1)].append((float(m.group(2)), name))
    for panel in frames:
        frames[panel].sort()
    if not frames["back"] or not frames["front"]:
        sys.stderr.write("no pictures of both displays in " + folder + "\n")
        return 1
    # A cell per back picture and per front picture, each shown with the other panel's current one.
    times = sorted(set(t for t, _ in frames["back"] + frames["front"]))
    # The front changes on every scroll step; keep the moments where a key was handled.
    times = [t for t in times if any(abs(t - b) < 1e-9 for b, _ in frames["back"])]
    def at(panel, t):
        chosen = frames[panel][0][1]
        for ft, name in frames[panel]:
            if ft <= t + 1e-9:
                chosen = name
        return chosen
    cache = {}
    def load(name):
        if name not in cache:
            cache[name] = read_png(os.path.join(folder, name))
        return cache[name]
    bw, bh, _ = load(frames["back"][0][1])
    fw, fh, _ = load(frames["front"][0][1])
    gap = 8
    cell_w = max(bw, fw) + gap
    cell_h = bh + gap // 2 + fh + gap
    count = len(times)
    rows_n = (count + columns - 1) // columns
    width, height = columns * cell_w + gap, rows_n * cell_h + gap
    sheet = [bytearray([40, 40, 40] * width) for _ in range(height)]
    def paste(img, x0, y0):
        w, h, rows = img
        for y in range(h):
            sheet[y0 + y][x0 * 3:(x0 + w) * 3] = rows[y]
    for i, t in enumerate(times):
        x0 = gap + (i % columns) * cell_w
        y0 = gap + (i // columns) * cell_h
        paste(load(at("back", t)), x0, y0)
        paste(load(at("front", t)), x0, y0 + bh + gap // 2)
    write_png(out_path, width, height, sheet)
    print("%s: %d moments, %d x %d" % (out_path, count, width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
