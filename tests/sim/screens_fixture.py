#!/usr/bin/env python3
"""Helpers of the screens test, written without the project's tools.

  screens_fixture.py package DIR        a small update package made by hand: a DfuSe image, two
                                        co-processor images, a ustar resources archive, the stage
                                        file and manifest.json
  screens_fixture.py panels DIR PANEL   one line per picture of PANEL in DIR (as corvina-sim
                                        --frames writes them at scale 1): time in microseconds,
                                        a digest of the pixels, the lit box (x0 y0 x1 y1 or -)
  screens_fixture.py box PNG X0 Y0 X1 Y1  the lit box of the pixels inside a region
"""
import hashlib
import io
import json
import os
import re
import struct
import sys
import tarfile
import zlib

FLASH_BASE = 0x08000000


def pattern(size, seed):
    x = seed
    out = bytearray()
    for _ in range(size):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(x >> 16 & 0xFF)
    return bytes(out)


def dfuse(elements):
    """A DfuSe file with one target holding the (address, data) elements."""
    body = b"".join(struct.pack("<II", addr, len(data)) + data for addr, data in elements)
    target = b"Target" + bytes([0, 1, 0, 0, 0]) + b"screens test".ljust(255, b"\0")
    target += struct.pack("<II", len(body), len(elements))
    image = b"DfuSe" + bytes([1]) + struct.pack("<I", 11 + len(target) + len(body)) + bytes([1])
    image += target + body
    suffix = struct.pack("<HHHH", 0xFFFF, 0xDF11, 0x0483, 0x011A) + b"UFD" + bytes([16])
    crc = zlib.crc32(image + suffix) ^ 0xFFFFFFFF
    return image + suffix + struct.pack("<I", crc)


def ustar(files):
    """A plain ustar archive: folders first, then files, names relative to /ext."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        folders = sorted({os.path.dirname(name) for name in files} - {""})
        for folder in folders:
            info = tarfile.TarInfo(folder)
            info.type = tarfile.DIRTYPE
            info.mode = 0o755
            tar.addfile(info)
        for name in sorted(files):
            info = tarfile.TarInfo(name)
            info.size = len(files[name])
            info.mode = 0o644
            tar.addfile(info, io.BytesIO(files[name]))
    return out.getvalue()


def make_package(out):
    os.makedirs(out, exist_ok=True)
    firmware = pattern(3 * 8192 + 100, 7)
    files = {
        "firmware.dfu": dfuse([(FLASH_BASE, firmware)]),
        "nwp.rps": pattern(20000, 8),
        "m4.rps": pattern(12000, 9),
        "resources.tar": ustar({
            "handmade/hello.txt": b"made by hand\n",
            "handmade/deeper/data.bin": pattern(5000, 10),
        }),
        "stage.bin": b"updater stage of the screens test\n",
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "firmware.bin"), "wb") as f:
        f.write(firmware)
    manifest = {
        "version": 1,
        "target": 21,
        "update_name": "hand-made",
        "updater_stage": "stage.bin",
        "updater_stage_crc32": zlib.crc32(files["stage.bin"]),
        "updater_dfu": "firmware.dfu",
        "updater_sil_radio_fw": "nwp.rps",
        "updater_sil_fw": "m4.rps",
        "updater_resources": "resources.tar",
    }
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f)


def read_png(path):
    """8-bit RGB or grey PNG, not interlaced, as rows of pixel tuples' first channel and all."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            assert depth == 8 and interlace == 0 and colour in (0, 2), path
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    channels = 3 if colour == 2 else 1
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


def lit_box(png, x0=0, y0=0, x1=None, y1=None):
    width, height, channels, rows = read_png(png)
    x1 = width if x1 is None else x1
    y1 = height if y1 is None else y1
    box = None
    for y in range(y0, y1):
        row = rows[y]
        for x in range(x0, x1):
            if max(row[x * channels:(x + 1) * channels]) > 40:
                if box is None:
                    box = [x, y, x, y]
                box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    return "-" if box is None else " ".join(str(v) for v in box)


def panels(folder, panel):
    name_re = re.compile(r"^%s_(\d{8})\.(\d{3})ms\.png$" % panel)
    for name in sorted(os.listdir(folder)):
        m = name_re.match(name)
        if not m:
            continue
        path = os.path.join(folder, name)
        _, _, _, rows = read_png(path)
        digest = hashlib.sha1(b"".join(rows)).hexdigest()[:12]
        print(int(m.group(1)) * 1000 + int(m.group(2)), digest, lit_box(path))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "package":
        make_package(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "panels":
        panels(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 7 and sys.argv[1] == "box":
        print(lit_box(sys.argv[2], *(int(v) for v in sys.argv[3:7])))
    else:
        sys.exit(__doc__)
