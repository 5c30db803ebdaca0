"""Writes the bitmap resources of the drawing helpers test into a folder.

alpha32.bmp: 2 x 2, 32 bits with alpha, top row (alpha 128, 50/100/200),
(alpha 255, 1/2/3); bottom row (alpha 0, 9/9/9), (alpha 64, 255/255/255).
plain24.bmp: 2 x 1, 24 bits, (10/20/30), (40/50/60).

The show panel test's artwork, all 32 bits with alpha:
panel.bmp: 600 x 384, opaque grey 200 with a fully transparent frame 8 wide.
like_highlight.bmp, like_off.bmp, like_on.bmp: 32 x 32, an opaque square
(yellow, red, green) 16 wide in the middle of a transparent field.
"""
import os
import struct
import sys


def bmp(width, height, bits, rows):
    row_bytes = (width * bits // 8 + 3) & ~3
    data = b""
    for row in reversed(rows):  # bottom row first
        line = b"".join(row)
        data += line + b"\0" * (row_bytes - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 14 + len(header)) + header + data


def bgra(r, g, b, a):
    return bytes((b, g, r, a))


def square(r, g, b):
    rows = []
    for y in range(32):
        rows.append([bgra(r, g, b, 255) if 8 <= x < 24 and 8 <= y < 24 else bgra(0, 0, 0, 0) for x in range(32)])
    return bmp(32, 32, 32, rows)


def panel():
    frame = 8
    rows = []
    for y in range(384):
        row = []
        for x in range(600):
            inside = frame <= x < 600 - frame and frame <= y < 384 - frame
            row.append(bgra(200, 200, 200, 255) if inside else bgra(0, 0, 0, 0))
        rows.append(row)
    return bmp(600, 384, 32, rows)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in (("panel.bmp", panel()), ("like_highlight.bmp", square(255, 255, 0)),
                       ("like_off.bmp", square(255, 0, 0)), ("like_on.bmp", square(0, 255, 0))):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    with open(os.path.join(folder, "alpha32.bmp"), "wb") as out:
        out.write(bmp(2, 2, 32, [[bgra(50, 100, 200, 128), bgra(1, 2, 3, 255)],
                                 [bgra(9, 9, 9, 0), bgra(255, 255, 255, 64)]]))
    with open(os.path.join(folder, "plain24.bmp"), "wb") as out:
        out.write(bmp(2, 1, 24, [[bytes((30, 20, 10)), bytes((60, 50, 40))]]))


if __name__ == "__main__":
    main()
