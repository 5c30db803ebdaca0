"""A small baseline JPEG (JFIF) encoder in pure Python.

Writes 8-bit sequential DCT images with the standard quantisation and Huffman
tables: colour as YCbCr without subsampling, or grayscale. Blocks of one flat
colour skip the DCT, so drawings made of flat shapes encode quickly.
"""
import math
import struct

ZIGZAG = (
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
)

LUMA_QUANT = (
    16, 11, 10, 16, 24, 40, 51, 61,
    12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77,
    24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103, 99,
)

CHROMA_QUANT = (
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
) + (99,) * 32

# (counts of codes of length 1..16, symbols) of the four standard tables.
DC_LUMA = ((0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0), tuple(range(12)))
DC_CHROMA = ((0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0), tuple(range(12)))
AC_LUMA = ((0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d), bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f0"
    "2433627282090a161718191a25262728292a3435363738393a434445464748494a"
    "535455565758595a636465666768696a737475767778797a838485868788898a"
    "92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7"
    "c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa"))
AC_CHROMA = ((0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77), bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0"
    "156272d10a162434e125f11718191a262728292a35363738393a434445464748"
    "494a535455565758595a636465666768696a737475767778797a828384858687"
    "88898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3"
    "c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9fa"))

MAX_SEGMENT_PAYLOAD = 65533  # a marker segment's length field counts itself


def _scaled_table(table, quality):
    quality = min(100, max(1, quality))
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    return tuple(min(255, max(1, (value * scale + 50) // 100)) for value in table)


def _huffman_codes(table):
    """Canonical codes of a table: symbol -> (code, length)."""
    counts, symbols = table
    if sum(counts) != len(symbols):
        raise ValueError("Huffman table counts do not match its symbols")
    codes = {}
    code = 0
    index = 0
    for length, count in enumerate(counts, start=1):
        for _ in range(count):
            codes[symbols[index]] = (code, length)
            code += 1
            index += 1
        code <<= 1
    return codes


_C = [math.cos(k * math.pi / 16) / 2 for k in range(8)]
_C0 = math.sqrt(0.5) / 2


def _dct_1d(v0, v1, v2, v3, v4, v5, v6, v7):
    """8-point DCT-II with the JPEG scaling, split into even and odd halves."""
    s0, s1, s2, s3 = v0 + v7, v1 + v6, v2 + v5, v3 + v4
    d0, d1, d2, d3 = v0 - v7, v1 - v6, v2 - v5, v3 - v4
    c1, c2, c3, c4, c5, c6, c7 = _C[1], _C[2], _C[3], _C[4], _C[5], _C[6], _C[7]
    return (
        _C0 * (s0 + s1 + s2 + s3),
        c1 * d0 + c3 * d1 + c5 * d2 + c7 * d3,
        c2 * (s0 - s3) + c6 * (s1 - s2),
        c3 * d0 - c7 * d1 - c1 * d2 - c5 * d3,
        c4 * (s0 - s1 - s2 + s3),
        c5 * d0 - c1 * d1 + c7 * d2 + c3 * d3,
        c6 * (s0 - s3) - c2 * (s1 - s2),
        c7 * d0 - c5 * d1 + c3 * d2 - c1 * d3,
    )


def forward_dct(samples):
    """2-D DCT of 64 level-shifted samples (row by row); coefficients in natural order."""
    rows = [_dct_1d(*samples[y * 8:y * 8 + 8]) for y in range(8)]
    columns = [_dct_1d(*[rows[y][u] for y in range(8)]) for u in range(8)]
    return [columns[u][v] for v in range(8) for u in range(8)]


class _BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.bits = 0

    def write(self, value, length):
        self.acc = (self.acc << length) | (value & ((1 << length) - 1))
        self.bits += length
        while self.bits >= 8:
            self.bits -= 8
            byte = (self.acc >> self.bits) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)  # byte stuffing keeps 0xFF from reading as a marker
        self.acc &= (1 << self.bits) - 1

    def flush(self):
        if self.bits:
            self.write((1 << (8 - self.bits)) - 1, 8 - self.bits)
        return bytes(self.out)


def _category(value):
    return abs(value).bit_length()


def _value_bits(value, size):
    return value if value >= 0 else value + (1 << size) - 1


class _Component:
    def __init__(self, ident, quant, quant_id, dc_table, ac_table, table_id):
        self.ident = ident
        self.quant = quant
        self.quant_id = quant_id
        self.dc_codes = _huffman_codes(dc_table)
        self.ac_codes = _huffman_codes(ac_table)
        self.table_id = table_id
        self.previous_dc = 0

    def encode_block(self, writer, samples):
        """Encodes 64 level-shifted samples; a flat block needs no DCT."""
        first = samples[0]
        if all(s == first for s in samples):
            coefficients = None
            dc = int(round(8 * first / self.quant[0]))
        else:
            transformed = forward_dct(samples)
            coefficients = [int(round(transformed[ZIGZAG[k]] / self.quant[ZIGZAG[k]])) for k in range(64)]
            dc = coefficients[0]
        diff = dc - self.previous_dc
        self.previous_dc = dc
        size = _category(diff)
        writer.write(*self.dc_codes[size])
        if size:
            writer.write(_value_bits(diff, size), size)
        run = 0
        if coefficients is not None:
            for k in range(1, 64):
                value = coefficients[k]
                if value == 0:
                    run += 1
                    continue
                while run > 15:
                    writer.write(*self.ac_codes[0xF0])
                    run -= 16
                size = _category(value)
                writer.write(*self.ac_codes[(run << 4) | size])
                writer.write(_value_bits(value, size), size)
                run = 0
        if coefficients is None or run:
            writer.write(*self.ac_codes[0x00])  # end of block


def _segment(marker, payload):
    if len(payload) > MAX_SEGMENT_PAYLOAD:
        raise ValueError("segment too long")
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def comment_segment(text):
    """A COM segment; several can pad a file without changing its image."""
    return _segment(0xFE, text)


def _dht(table_class, table_id, table):
    counts, symbols = table
    return bytes([(table_class << 4) | table_id]) + bytes(counts) + bytes(symbols)


def encode(width, height, rgb, quality=85, grayscale=False, comments=()):
    """Encodes an RGB raster (bytes, 3 per pixel, row by row from the top).

    Returns the bytes of a baseline JFIF file. Partial blocks at the right and
    bottom edges repeat the last column and row, as encoders usually do.
    """
    if not (0 < width < 65536 and 0 < height < 65536):
        raise ValueError("image size out of range")
    if len(rgb) != width * height * 3:
        raise ValueError("raster size does not match the image size")
    luma_quant = _scaled_table(LUMA_QUANT, quality)
    chroma_quant = _scaled_table(CHROMA_QUANT, quality)
    components = [_Component(1, luma_quant, 0, DC_LUMA, AC_LUMA, 0)]
    if not grayscale:
        components.append(_Component(2, chroma_quant, 1, DC_CHROMA, AC_CHROMA, 1))
        components.append(_Component(3, chroma_quant, 1, DC_CHROMA, AC_CHROMA, 1))

    header = bytearray(b"\xff\xd8")
    header += _segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    for text in comments:
        header += comment_segment(text)
    header += _segment(0xDB, b"\x00" + bytes(luma_quant[z] for z in ZIGZAG))
    if not grayscale:
        header += _segment(0xDB, b"\x01" + bytes(chroma_quant[z] for z in ZIGZAG))
    frame = struct.pack(">BHHB", 8, height, width, len(components))
    for component in components:
        frame += bytes([component.ident, 0x11, component.quant_id])
    header += _segment(0xC0, frame)
    tables = _dht(0, 0, DC_LUMA) + _dht(1, 0, AC_LUMA)
    if not grayscale:
        tables += _dht(0, 1, DC_CHROMA) + _dht(1, 1, AC_CHROMA)
    header += _segment(0xC4, tables)
    scan = bytes([len(components)])
    for component in components:
        scan += bytes([component.ident, (component.table_id << 4) | component.table_id])
    header += _segment(0xDA, scan + b"\x00\x3f\x00")

    writer = _BitWriter()
    for block_y in range(0, height, 8):
        rows = [min(block_y + dy, height - 1) * width for dy in range(8)]
        for block_x in range(0, width, 8):
            columns = [min(block_x + dx, width - 1) for dx in range(8)]
            pixels = [rgb[(row + column) * 3:(row + column) * 3 + 3] for row in rows for column in columns]
            for index, samples in enumerate(_planes(pixels, grayscale)):
                components[index].encode_block(writer, samples)
    return bytes(header) + writer.flush() + b"\xff\xd9"


def _planes(pixels, grayscale):
    """Level-shifted Y (and Cb, Cr) samples of one block of RGB pixels."""
    first = pixels[0]
    if all(p == first for p in pixels):
        return [[value] * 64 for value in _to_ycc(first, grayscale)]
    converted = [_to_ycc(p, grayscale) for p in pixels]
    return [[c[i] for c in converted] for i in range(1 if grayscale else 3)]


def _to_ycc(pixel, grayscale):
    r, g, b = pixel
    y = 0.299 * r + 0.587 * g + 0.114 * b - 128
    if grayscale:
        return (y,)
    cb = -0.168736 * r - 0.331264 * g + 0.5 * b
    cr = 0.5 * r - 0.418688 * g - 0.081312 * b
    return (y, cb, cr)


def read_frame_size(data):
    """(width, height, components) from the SOF0 segment, or None.

    Walks the marker segments from SOI; used by the tests and the fault code
    to check what they serve.
    """
    if data[:2] != b"\xff\xd8":
        return None
    position = 2
    while position + 4 <= len(data):
        if data[position] != 0xFF:
            return None
        marker = data[position + 1]
        length = struct.unpack(">H", data[position + 2:position + 4])[0]
        if marker == 0xC0:
            if position + 10 > len(data):
                return None
            height, width, count = struct.unpack(">HHB", data[position + 5:position + 10])
            return width, height, count
        if marker == 0xDA:
            return None
        position += 2 + length
    return None
