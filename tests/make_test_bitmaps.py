"""Writes the bitmap resources of the drawing helpers test into a folder.

alpha32.bmp: 2 x 2, 32 bits with alpha, top row (alpha 128, 50/100/200),
(alpha 255, 1/2/3); bottom row (alpha 0, 9/9/9), (alpha 64, 255/255/255).
plain24.bmp: 2 x 1, 24 bits, (10/20/30), (40/50/60).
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


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "alpha32.bmp"), "wb") as out:
        out.write(bmp(2, 2, 32, [[bgra(50, 100, 200, 128), bgra(1, 2, 3, 255)],
                                 [bgra(9, 9, 9, 0), bgra(255, 255, 255, 64)]]))
    with open(os.path.join(folder, "plain24.bmp"), "wb") as out:
        out.write(bmp(2, 1, 24, [[bytes((30, 20, 10)), bytes((60, 50, 40))]]))


if __name__ == "__main__":
    main()
