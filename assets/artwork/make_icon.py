#!/usr/bin/env python3
"""Writes assets/branding/quillbase.ico from quillbase_mark.png: the mark at 256, 48, 32 and
16 pixels, each stored as PNG inside the icon (as Windows reads them since Vista).
Standard library only: RGBA PNG in, box-filtered down, PNG out."""
import pathlib
import struct
import zlib

root = pathlib.Path(__file__).resolve().parents[1] / "branding"


def read_rgba(path):
    data = path.read_bytes()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 6, "expects 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b, c = prev[x], prev[x - 4] if x >= 4 else 0
            if kind == 1: line[x] = (line[x] + a) & 255
            elif kind == 2: line[x] = (line[x] + b) & 255
            elif kind == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def scaled(width, rows, size):
    out = []
    for y in range(size):
        line = bytearray()
        y0, y1 = y * width // size, (y + 1) * width // size
        for x in range(size):
            x0, x1 = x * width // size, (x + 1) * width // size
            sums = [0, 0, 0, 0]
            for sy in range(y0, y1):
                src = rows[sy]
                for sx in range(x0, x1):
                    i = sx * 4
                    alpha = src[i + 3]
                    for ch in range(3): sums[ch] += src[i + ch] * alpha
                    sums[3] += alpha
            n = (y1 - y0) * (x1 - x0)
            line += bytes([s // sums[3] if sums[3] else 0 for s in sums[:3]] + [sums[3] // n])
        out.append(line)
    return out


def png(size, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


width, height, rows = read_rgba(root / "quillbase_mark.png")
images = [(s, png(s, scaled(width, rows, s))) for s in (256, 48, 32, 16)]
header = struct.pack("<HHH", 0, 1, len(images))
offset, entries, blobs = 6 + 16 * len(images), b"", b""
for size, blob in images:
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
    offset += len(blob)
    blobs += blob
(root / "quillbase.ico").write_bytes(header + entries + blobs)
