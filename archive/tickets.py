"""The ticket-image site: which dates have a ticket or a backstage pass, and the pictures.

Each concert date gets a plan: a ticket and/or a pass, each at its main
address, its alternate address ("a" before ".jpg"), both, or none at all.
Pictures are drawn from flat shapes (a ticket with a tear-off stub, a pass
with a lanyard slot), encoded as baseline JPEG on first request and kept.
"""
import random
import struct
import threading
from dataclasses import dataclass

import jpeg

# Per date, in turn: which pictures the site holds.
DATE_PLANS = (
    ("ticket_main",),
    ("pass_main",),
    ("ticket_main", "pass_main"),
    ("ticket_alt",),
    (),
    ("pass_alt",),
    ("ticket_main", "pass_alt"),
    ("ticket_alt", "pass_main"),
    ("ticket_main", "ticket_alt"),
    ("ticket_main",),
    (),
    ("pass_main", "pass_alt"),
)

# Sizes in turn; several are wider than 1.2 times their height, and 240 x 200
# and 241 x 200 sit on either side of that limit.
TICKET_SIZES = ((320, 128), (168, 288), (301, 125), (240, 200), (241, 200), (200, 176), (360, 150), (150, 250))
PASS_SIZES = ((176, 256), (288, 160), (150, 230), (241, 200), (160, 160), (240, 200), (205, 301))

PALETTES = (
    ((246, 238, 214), (40, 36, 60), (190, 40, 52)),
    ((214, 232, 246), (20, 40, 90), (230, 150, 20)),
    ((250, 250, 250), (10, 10, 10), (40, 140, 60)),
    ((40, 30, 70), (240, 230, 200), (220, 90, 160)),
    ((255, 220, 120), (60, 30, 10), (30, 90, 180)),
)

ORIENTATION_MARK = (255, 0, 255)
BIG_IMAGE_BYTES = 4 * 1024 * 1024 + 128 * 1024


def date_key(date):
    return f"{date.year % 100:02d}{date.month:02d}{date.day:02d}"


def address(kind, variant, key):
    suffix = "a" if variant == "alt" else ""
    return f"images/tickets/t{key}{suffix}.jpg" if kind == "ticket" else f"images/passes/b{key}{suffix}.jpg"


def rotates(width, height):
    """Whether the client turns the picture: width above int(height * 1.2) in 32-bit floats."""
    as_float = lambda value: struct.unpack("f", struct.pack("f", value))[0]
    return width > int(as_float(as_float(float(height)) * as_float(1.2)))


@dataclass(frozen=True)
class PicturePlan:
    address: str
    date_key: str
    kind: str            # ticket or pass
    variant: str         # main or alt
    width: int
    height: int
    grayscale: bool
    palette: tuple
    layout_seed: int

    def tags(self):
        tags = [f"{self.kind}_{self.variant}"]
        tags.append("wide" if rotates(self.width, self.height) else "upright")
        if self.grayscale:
            tags.append("gray")
        return tags


def plan_images(rng, dates):
    """address -> PicturePlan for every picture the site holds."""
    keys = sorted({date_key(d) for d in dates})
    images = {}
    counter = 0
    for index, key in enumerate(keys):
        for entry in DATE_PLANS[index % len(DATE_PLANS)]:
            kind, variant = entry.split("_")
            sizes = TICKET_SIZES if kind == "ticket" else PASS_SIZES
            width, height = sizes[counter % len(sizes)]
            plan = PicturePlan(address(kind, variant, key), key, kind, variant, width, height, counter % 6 == 5,
                             PALETTES[rng.randrange(len(PALETTES))], rng.randrange(1 << 30))
            images[plan.address] = plan
            counter += 1
    return images


def date_plan_counts(images):
    """How many dates have each kind of picture, for the coverage report."""
    per_date = {}
    for plan in images.values():
        per_date.setdefault(plan.date_key, set()).add(f"{plan.kind}_{plan.variant}")
    counts = {"ticket_main": 0, "ticket_alt_only": 0, "pass_main": 0, "pass_alt_only": 0, "both_kinds": 0,
              "main_and_alt": 0}
    for held in per_date.values():
        for kind in ("ticket", "pass"):
            if f"{kind}_main" in held:
                counts[f"{kind}_main"] += 1
            elif f"{kind}_alt" in held:
                counts[f"{kind}_alt_only"] += 1
            if {f"{kind}_main", f"{kind}_alt"} <= held:
                counts["main_and_alt"] += 1
        if any(h.startswith("ticket") for h in held) and any(h.startswith("pass") for h in held):
            counts["both_kinds"] += 1
    return counts


class _Canvas:
    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.pixels = bytearray(bytes(colour) * (width * height))

    def rect(self, x0, y0, x1, y1, colour):
        x0, x1 = max(0, x0), min(self.width, x1)
        y0, y1 = max(0, y0), min(self.height, y1)
        if x0 >= x1:
            return
        run = bytes(colour) * (x1 - x0)
        for y in range(y0, y1):
            start = (y * self.width + x0) * 3
            self.pixels[start:start + len(run)] = run

    def disc(self, cx, cy, radius, colour):
        for y in range(cy - radius, cy + radius + 1):
            dy = y - cy
            half = int((radius * radius - dy * dy) ** 0.5)
            self.rect(cx - half, y, cx + half + 1, y + 1, colour)


def draw(plan):
    """The picture as an RGB raster."""
    rng = random.Random(plan.layout_seed)
    paper, ink, accent = plan.palette
    canvas = _Canvas(plan.width, plan.height, paper)
    w, h = plan.width, plan.height
    border = max(3, min(w, h) // 30)
    canvas.rect(0, 0, w, border, accent)
    canvas.rect(0, h - border, w, h, accent)
    canvas.rect(0, 0, border, h, accent)
    canvas.rect(w - border, 0, w, h, accent)
    long_side_wide = w >= h
    if plan.kind == "ticket":
        # The stub is torn off along a dotted line across the long side.
        if long_side_wide:
            cut = int(w * 0.72)
            for y in range(border + 2, h - border - 2, 7):
                canvas.rect(cut, y, cut + 3, y + 3, ink)
            body = (border + 6, border + 6, cut - 6, h - border - 6)
            canvas.disc((cut + w) // 2, h // 2, max(4, min(w - cut, h) // 4), accent)
        else:
            cut = int(h * 0.72)
            for x in range(border + 2, w - border - 2, 7):
                canvas.rect(x, cut, x + 3, cut + 3, ink)
            body = (border + 6, border + 6, w - border - 6, cut - 6)
            canvas.disc(w // 2, (cut + h) // 2, max(4, min(h - cut, w) // 4), accent)
    else:
        band = h // 4
        canvas.rect(border, border, w - border, border + band, accent)
        canvas.rect(w // 2 - w // 8, border + band // 3, w // 2 + w // 8, border + band // 3 + max(3, band // 5), paper)
        body = (border + 6, border + band + 6, w - border - 6, h - border - 6)
    x0, y0, x1, y1 = body
    y = y0
    line = max(4, (y1 - y0) // 10)
    while y + line <= y1:
        length = rng.randint((x1 - x0) // 3, max((x1 - x0) // 3 + 1, x1 - x0))
        canvas.rect(x0, y, x0 + length, y + line, ink if rng.random() < 0.8 else accent)
        y += line + line // 2 + 1
    # A mark in the top-left corner shows which way up the picture is.
    mark = max(6, min(w, h) // 12)
    canvas.rect(border, border, border + mark, border + mark, ORIENTATION_MARK)
    return bytes(canvas.pixels)


def corrupt_jpeg():
    """Starts like a JPEG but holds no frame: no decoder makes a picture of it."""
    return b"\xff\xd8" + b"\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00" + \
        b"this is not image data " * 40 + b"\xff\xd9"


def pad_jpeg(data, total):
    """The same picture made longer than total bytes with comment segments before its tables."""
    head = 2 + 2 + struct.unpack(">H", data[4:6])[0]  # SOI and the APP0 segment
    padding = bytearray()
    chunk = (b"tapehound padding " * 4000)[:jpeg.MAX_SEGMENT_PAYLOAD]
    while len(data) + len(padding) <= total:
        padding += jpeg.comment_segment(chunk)
    return data[:head] + bytes(padding) + data[head:]


def pad_jpeg_exact(data, total):
    """The same picture made exactly total bytes long with comment segments, or None if too short."""
    head = 2 + 2 + struct.unpack(">H", data[4:6])[0]
    missing = total - len(data)
    if missing != 0 and missing < 4:
        return None
    padding = bytearray()
    largest = jpeg.MAX_SEGMENT_PAYLOAD + 4
    while missing > 0:
        size = min(missing, largest)
        if 0 < missing - size < 4:
            size -= 4     # leave room for one more segment of at least its four header bytes
        padding += jpeg.comment_segment(b"." * (size - 4))
        missing -= size
    return data[:head] + bytes(padding) + data[head:]


class ImageStore:
    """Encodes each picture once, on first request; safe to share between threads."""

    def __init__(self, images):
        self.images = images
        self.cache = {}
        self.lock = threading.Lock()
        self.fallback = PicturePlan("images/tickets/fallback.jpg", "000000", "ticket", "main", 200, 100, False,
                                  PALETTES[0], 7)

    def get(self, image_address):
        plan = self.images.get(image_address)
        return self._encoded(plan) if plan else None

    def _encoded(self, plan):
        with self.lock:
            data = self.cache.get(plan.address)
        if data is None:
            data = jpeg.encode(plan.width, plan.height, draw(plan), grayscale=plan.grayscale)
            with self.lock:
                self.cache[plan.address] = data
        return data

    def warm(self):
        """Starts encoding every picture in the background (once); returns (encoded, total)."""
        with self.lock:
            if not getattr(self, "_warming", False):
                self._warming = True
                threading.Thread(target=lambda: [self._encoded(plan) for _, plan in sorted(self.images.items())],
                                 name="picture-warming", daemon=True).start()
            return sum(1 for address in self.images if address in self.cache), len(self.images)

    def exact(self, total):
        """The stand-in picture padded to exactly total bytes, or None when it is longer than that."""
        return pad_jpeg_exact(self._encoded(self.fallback), total)

    def big(self, image_address):
        """An image of more than 4 MiB: the real one, or a stand-in where the site has none."""
        data = self.get(image_address) or self._encoded(self.fallback)
        return pad_jpeg(data, BIG_IMAGE_BYTES)
