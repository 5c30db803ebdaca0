"""The JPEG encoder and the ticket pictures: genuine baseline JFIF, as decoders expect."""
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import jpeg  # noqa: E402
import tickets  # noqa: E402

DJPEG = shutil.which("djpeg")


def markers(data):
    """The marker codes of the segments before the scan, and whether the file ends with EOI."""
    found = []
    position = 2
    while position + 4 <= len(data) and data[position] == 0xFF:
        marker = data[position + 1]
        found.append(marker)
        if marker == 0xDA:
            break
        position += 2 + int.from_bytes(data[position + 2:position + 4], "big")
    return found


def checker_raster(width, height):
    rgb = bytearray(width * height * 3)
    for y in range(height):
        for x in range(width):
            i = (y * width + x) * 3
            rgb[i:i + 3] = bytes((200, 40, 60)) if (x // 5 + y // 7) % 2 else bytes((30, 140, 220))
    return bytes(rgb)


def decode_with_djpeg(data):
    """(width, height, channels, pixels) decoded by libjpeg's djpeg, or raises."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "image.jpg")
        with open(path, "wb") as image:
            image.write(data)
        result = subprocess.run([DJPEG, "-pnm", path], capture_output=True, check=True, timeout=30)
        if result.stderr:
            raise AssertionError(f"djpeg warned: {result.stderr.decode(errors='replace')}")
    magic, width, height, _, pixels = result.stdout.split(maxsplit=4)
    return int(width), int(height), 3 if magic == b"P6" else 1, pixels


class EncoderStructureTest(unittest.TestCase):
    CASES = ((8, 8, False), (1, 1, False), (7, 3, False), (301, 125, False), (240, 200, True), (17, 33, True))

    def test_files_are_baseline_jfif_with_the_given_size(self):
        for width, height, gray in self.CASES:
            with self.subTest(width=width, height=height, gray=gray):
                data = jpeg.encode(width, height, checker_raster(width, height), grayscale=gray)
                self.assertEqual(data[:2], b"\xff\xd8")
                self.assertEqual(data[-2:], b"\xff\xd9")
                self.assertEqual(data[6:11], b"JFIF\x00")
                self.assertEqual(jpeg.read_frame_size(data), (width, height, 1 if gray else 3))
                found = markers(data)
                self.assertEqual(found[0], 0xE0)
                self.assertIn(0xC0, found)
                self.assertNotIn(0xC2, found)  # never progressive
                self.assertEqual(found[-1], 0xDA)
                self.assertEqual(found.count(0xDB), 1 if gray else 2)

    def test_scan_data_holds_no_bare_marker(self):
        data = jpeg.encode(64, 64, checker_raster(64, 64))
        scan_start = data.index(b"\xff\xda")
        scan_start += 2 + int.from_bytes(data[scan_start + 2:scan_start + 4], "big")
        scan = data[scan_start:-2]
        for index in range(len(scan) - 1):
            if scan[index] == 0xFF:
                self.assertEqual(scan[index + 1], 0, f"unstuffed 0xFF at {index}")

    def test_standard_huffman_tables_are_complete_prefix_codes(self):
        for plan in (jpeg.DC_LUMA, jpeg.DC_CHROMA, jpeg.AC_LUMA, jpeg.AC_CHROMA):
            codes = jpeg._huffman_codes(plan)
            self.assertEqual(len(codes), sum(plan[0]))
            words = sorted(format(code, f"0{length}b") for code, length in codes.values())
            for shorter, longer in zip(words, words[1:]):
                self.assertFalse(longer.startswith(shorter), (shorter, longer))
        self.assertEqual(len(jpeg.AC_LUMA[1]), 162)
        self.assertEqual(len(jpeg.AC_CHROMA[1]), 162)

    def test_dct_matches_its_definition(self):
        rng = random.Random(3)
        samples = [rng.uniform(-128, 127) for _ in range(64)]
        result = jpeg.forward_dct(samples)
        for u in range(8):
            for v in range(8):
                cu = math.sqrt(0.5) if u == 0 else 1.0
                cv = math.sqrt(0.5) if v == 0 else 1.0
                expected = 0.25 * cu * cv * sum(
                    samples[y * 8 + x] * math.cos((2 * x + 1) * u * math.pi / 16) *
                    math.cos((2 * y + 1) * v * math.pi / 16) for x in range(8) for y in range(8))
                self.assertAlmostEqual(result[v * 8 + u], expected, places=9)

    def test_bad_sizes_are_refused(self):
        for width, height, raster in ((0, 5, b""), (5, 0, b""), (70000, 1, bytes(210000)), (2, 2, bytes(11))):
            with self.subTest(width=width, height=height):
                with self.assertRaises(ValueError):
                    jpeg.encode(width, height, raster)


@unittest.skipUnless(DJPEG, "djpeg (libjpeg-turbo-progs) is not installed")
class DecodesWithLibjpegTest(unittest.TestCase):
    def test_pixels_come_back_close_to_the_raster(self):
        for width, height, gray in ((301, 125, False), (33, 17, True), (8, 8, False)):
            with self.subTest(width=width, height=height, gray=gray):
                raster = checker_raster(width, height)
                # At full quality only rounding remains, so a wrong table or order shows at once.
                decoded = decode_with_djpeg(jpeg.encode(width, height, raster, quality=100, grayscale=gray))
                self.assertEqual(decoded[:3], (width, height, 1 if gray else 3))
                pixels = decoded[3]
                if gray:
                    expected = [round(0.299 * raster[i] + 0.587 * raster[i + 1] + 0.114 * raster[i + 2])
                                for i in range(0, len(raster), 3)]
                else:
                    expected = list(raster)
                error = sum(abs(a - b) for a, b in zip(pixels, expected)) / len(expected)
                self.assertLess(error, 2.0)

    def test_every_picture_size_and_kind_decodes(self):
        seen = set()
        for index, size in enumerate(tickets.TICKET_SIZES + tickets.PASS_SIZES):
            for kind in ("ticket", "pass"):
                if (kind, size) in seen:
                    continue
                seen.add((kind, size))
                plan = tickets.PicturePlan("x", "000000", kind, "main", size[0], size[1], index % 2 == 1,
                                         tickets.PALETTES[index % len(tickets.PALETTES)], index)
                data = jpeg.encode(plan.width, plan.height, tickets.draw(plan), grayscale=plan.grayscale)
                with self.subTest(kind=kind, size=size):
                    self.assertEqual(decode_with_djpeg(data)[:2], size)

    def test_padded_big_picture_still_decodes(self):
        small = jpeg.encode(40, 30, checker_raster(40, 30))
        big = tickets.pad_jpeg(small, tickets.BIG_IMAGE_BYTES)
        self.assertGreater(len(big), 4 * 1024 * 1024)
        self.assertEqual(decode_with_djpeg(big)[:2], (40, 30))


class PictureTest(unittest.TestCase):
    def test_orientation_mark_sits_top_left(self):
        plan = tickets.PicturePlan("x", "000000", "ticket", "main", 120, 60, False, tickets.PALETTES[0], 3)
        raster = tickets.draw(plan)
        border = max(3, 60 // 30)
        top_left = (border + 1) * 120 * 3 + (border + 1) * 3
        bottom_right = (60 - border - 2) * 120 * 3 + (120 - border - 2) * 3
        self.assertEqual(tuple(raster[top_left:top_left + 3]), tickets.ORIENTATION_MARK)
        self.assertNotEqual(tuple(raster[bottom_right:bottom_right + 3]), tickets.ORIENTATION_MARK)

    def test_rotation_limit_follows_32_bit_float_arithmetic(self):
        for width, height, rotated in ((900, 500, True), (600, 500, False), (601, 500, True),
                                       (240, 200, False), (241, 200, True), (120, 100, False), (121, 100, True)):
            with self.subTest(width=width, height=height):
                self.assertEqual(tickets.rotates(width, height), rotated)

    def test_corrupt_picture_has_no_frame(self):
        data = tickets.corrupt_jpeg()
        self.assertEqual(data[:2], b"\xff\xd8")
        self.assertIsNone(jpeg.read_frame_size(data))

    def test_exact_padding_hits_every_length(self):
        small = jpeg.encode(16, 16, checker_raster(16, 16))
        segment = jpeg.MAX_SEGMENT_PAYLOAD + 4
        for extra in (0, 4, 5, segment - 1, segment, segment + 1, segment + 3, segment + 4, 2 * segment + 2):
            with self.subTest(extra=extra):
                padded = tickets.pad_jpeg_exact(small, len(small) + extra)
                self.assertEqual(len(padded), len(small) + extra)
                self.assertEqual(jpeg.read_frame_size(padded), (16, 16, 3))
        for extra in (-1, 1, 2, 3):
            with self.subTest(extra=extra):
                self.assertIsNone(tickets.pad_jpeg_exact(small, len(small) + extra))

    def test_padding_keeps_the_frame_and_passes_four_mebibytes(self):
        small = jpeg.encode(16, 16, checker_raster(16, 16))
        big = tickets.pad_jpeg(small, tickets.BIG_IMAGE_BYTES)
        self.assertGreater(len(big), tickets.BIG_IMAGE_BYTES)
        self.assertEqual(jpeg.read_frame_size(big), (16, 16, 3))
        self.assertTrue(big.endswith(small[-100:]))


if __name__ == "__main__":
    unittest.main()
