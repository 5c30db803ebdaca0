#!/usr/bin/env python3
"""Draws the plug-in's bitmaps (Python standard library only).

    make_images.py OUTDIR [--preview PNG]

Writes the BMP files that tapehound.rc compiles into the DLL:

  button_*.bmp         100 x 125, 32 bits with straight alpha: the Start,
                       Next, Quit and Config faces and the glow drawn under
                       each while the mouse is over it
  panel_background.bmp 600 x 384, 32 bits with alpha: the show panel's ticket
                       paper; the plug-in multiplies the skin's window colour
                       into it, so the paper is white and the print grey
  like_*.bmp           32 x 32, 32 bits with alpha: the heart, liked and not,
                       and its hover glow
  tree_*.bmp           16 x 16, 16 bits (5-5-5): the Media Library tree images
  rose.ico             16, 20, 24 and 32 pixels, 32 bits with masks: the
                       history view's mark of a liked show
  transparent.ico      the same sizes, fully clear: the others' image

Every shape is a signed distance (pixels, negative inside) turned into
coverage, which gives smooth edges without supersampling. --preview writes a
PNG of everything on the default skin's colours, for looking at the artwork.
"""
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------
# Images: rows of [r, g, b, a] floats in 0..1, straight alpha, top row first.
# ---------------------------------------------------------------------------


class Image:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]

    def paint(self, dist, colour, box=None, opacity=1.0):
        """Lays colour (r, g, b[, a]) over the image where dist(x, y) < 0.

        colour may be a function of (x, y). box = (x0, y0, x1, y1) limits
        the work to where the shape can be."""
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1)))
        for y in range(y0, y1):
            cy = y + 0.5
            row = y * self.w
            for x in range(x0, x1):
                cx = x + 0.5
                cover = 0.5 - dist(cx, cy)
                if cover <= 0.0:
                    continue
                if cover > 1.0:
                    cover = 1.0
                c = colour(cx, cy) if callable(colour) else colour
                a = cover * opacity * (c[3] if len(c) > 3 else 1.0)
                if a <= 0.0:
                    continue
                p = self.px[row + x]
                out_a = a + p[3] * (1.0 - a)
                for i in range(3):
                    p[i] = (c[i] * a + p[i] * p[3] * (1.0 - a)) / out_a
                p[3] = out_a


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def rgb(hexcode, alpha=1.0):
    v = int(hexcode.lstrip("#"), 16)
    return ((v >> 16) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, alpha)


# ---------------------------------------------------------------------------
# Signed distances.
# ---------------------------------------------------------------------------


def sd_circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def sd_round_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hw, hh = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hw, abs(y - cy) - hh
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return d


def seg_dist(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    len2 = dx * dx + dy * dy
    t = 0.0 if len2 == 0 else clamp(((x - ax) * dx + (y - ay) * dy) / len2)
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def sd_polyline(points, r, closed=False):
    segs = list(zip(points, points[1:] + (points[:1] if closed else [])))

    def d(x, y):
        return min(seg_dist(x, y, a[0], a[1], b[0], b[1]) for a, b in segs) - r
    return d


def sd_polygon(points):
    """Exact distance to a simple polygon, negative inside."""
    n = len(points)

    def d(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[i - 1]
            best = min(best, seg_dist(x, y, ax, ay, bx, by))
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
        return -best if inside else best
    return d


def sd_union(*ds):
    return lambda x, y: min(d(x, y) for d in ds)


def sd_subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def sd_ring(d, width):
    return lambda x, y: abs(d(x, y)) - width / 2.0


def sd_heart(cx, cy, size):
    """A heart whose width is about size, centred on (cx, cy)."""
    s = size / 1.15

    def d(x, y):
        # Two circles and a point below, joined: the classic shape.
        px, py = abs(x - cx) / s, (cy + 0.32 * s - y) / s
        # After the mirror: circle at (0.25, 0.25) r 0.3 and the tip at (0, -0.55).
        if py + px > 1.0:
            return (math.hypot(px - 0.25, py - 0.75) - math.sqrt(2.0) / 4.0) * s
        a = math.hypot(px, py - 1.0)
        t = max(px + py, 0.0) * 0.5
        b = math.hypot(px - t, py - t)
        return math.sqrt(min(a * a, b * b)) * (1.0 if px > py else -1.0) * s
    return d


def sd_gear(cx, cy, outer, inner, teeth, hole):
    def d(x, y):
        dx, dy = x - cx, y - cy
        r = math.hypot(dx, dy)
        ang = math.atan2(dy, dx) * teeth / (2 * math.pi)
        f = ang - math.floor(ang)  # 0..1 within one tooth period
        # A trapezoid tooth: flat top over 35% of the period, flanks 15%.
        edge = min(abs(f - 0.5), 0.5)
        t = clamp((0.34 - edge) / 0.15)
        radius = inner + (outer - inner) * t
        return max(r - radius, hole - r)
    return d


# ---------------------------------------------------------------------------
# A stroke font for the few capitals the artwork needs, on a 4 x 6 grid.
# ---------------------------------------------------------------------------

GLYPHS = {
    "A": [[(0, 6), (2, 0), (4, 6)], [(0.7, 4), (3.3, 4)]],
    "C": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5)]],
    "D": [[(0, 0), (0, 6), (3, 6), (4, 5), (4, 1), (3, 0), (0, 0)]],
    "E": [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]],
    "F": [[(4, 0), (0, 0), (0, 6)], [(0, 3), (3, 3)]],
    "G": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 3), (2.2, 3)]],
    "H": [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    "I": [[(1, 0), (3, 0)], [(2, 0), (2, 6)], [(1, 6), (3, 6)]],
    "M": [[(0, 6), (0, 0), (2, 3.5), (4, 0), (4, 6)]],
    "N": [[(0, 6), (0, 0), (4, 6), (4, 0)]],
    "O": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)]],
    "P": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)]],
    "Q": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)], [(2.6, 4.6), (4.2, 6.4)]],
    "R": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)], [(2, 3), (4, 6)]],
    "S": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 2), (1, 3), (3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "T": [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
    "U": [[(0, 0), (0, 5), (1, 6), (3, 6), (4, 5), (4, 0)]],
    "X": [[(0, 0), (4, 6)], [(4, 0), (0, 6)]],
    " ": [],
}


def sd_text(text, x0, y0, height, stroke, spacing=1.6, rotate=False):
    """The text's strokes; (x0, y0) is the top left of the first letter.

    With rotate the text runs upwards from (x0, y0), its baseline to the right."""
    scale = height / 6.0
    polylines = []
    pen = 0.0
    for ch in text:
        for line in GLYPHS[ch]:
            pts = []
            for gx, gy in line:
                lx, ly = (pen + gx) * scale, gy * scale
                pts.append((x0 + ly, y0 - lx) if rotate else (x0 + lx, y0 + ly))
            polylines.append(sd_polyline(pts, stroke / 2.0))
        pen += 4 + spacing
    return sd_union(*polylines) if polylines else (lambda x, y: 1e9)


def text_width(text, height, spacing=1.6):
    scale = height / 6.0
    return (len(text) * (4 + spacing) - spacing) * scale


# ---------------------------------------------------------------------------
# The artwork.
# ---------------------------------------------------------------------------

BUTTON_W, BUTTON_H = 100, 125
DISC_X, DISC_Y, DISC_R = 50.0, 50.0, 38.0

ACCENTS = {  # the glow and the icon's colour of each button
    "start": rgb("#3fbf5a"),
    "next": rgb("#3f8fd8"),
    "quit": rgb("#d8493f"),
    "config": rgb("#d8a53f"),
}


def icon_shape(kind):
    cx, cy = DISC_X, DISC_Y
    if kind == "start":
        return sd_polygon([(cx - 10, cy - 16), (cx + 17, cy), (cx - 10, cy + 16)])
    if kind == "next":
        return sd_union(
            sd_polygon([(cx - 19, cy - 13), (cx + 1, cy), (cx - 19, cy + 13)]),
            sd_polygon([(cx - 3, cy - 13), (cx + 17, cy), (cx - 3, cy + 13)]),
            sd_round_rect(cx + 15, cy - 13, cx + 20, cy + 13, 1.0))
    if kind == "quit":
        return sd_round_rect(cx - 14, cy - 14, cx + 14, cy + 14, 3.0)
    if kind == "config":
        return sd_gear(cx, cy, 20.0, 15.0, 8, 6.5)
    raise ValueError(kind)


def make_button(kind, label):
    img = Image(BUTTON_W, BUTTON_H)
    accent = ACCENTS[kind]
    box = (DISC_X - DISC_R - 4, DISC_Y - DISC_R - 4, DISC_X + DISC_R + 5, DISC_Y + DISC_R + 6)
    # A soft shadow under the disc.
    shadow = sd_circle(DISC_X + 1.5, DISC_Y + 2.5, DISC_R)
    img.paint(lambda x, y: shadow(x, y) - 1.5, (0, 0, 0, 0.35), box)
    # The disc: cream paper, lit from the top left, with a dark rim.
    disc = sd_circle(DISC_X, DISC_Y, DISC_R)
    light, dark = rgb("#fbf5e6"), rgb("#d9cdb0")

    def face(x, y):
        t = clamp(((x - DISC_X) * 0.45 + (y - DISC_Y) * 0.9) / (2 * DISC_R) + 0.5)
        return mix(light, dark, t)
    img.paint(disc, face, box)
    img.paint(sd_ring(disc, 2.2), rgb("#3a3128"), box)
    # An inner ring in the button's colour, like the label of a reel.
    img.paint(sd_ring(sd_circle(DISC_X, DISC_Y, DISC_R - 6), 1.4), accent[:3] + (0.85,), box)
    # The icon, in the accent colour with a darker edge.
    shape = icon_shape(kind)
    img.paint(lambda x, y: shape(x, y) - 1.0, rgb("#2a241e"), box)
    img.paint(shape, accent, box)
    # The label below: cream letters with a dark outline, readable on dark
    # and light skins alike.
    height = 11.0
    w = text_width(label, height)
    tx, ty = (BUTTON_W - w) / 2.0, 104.0
    letters = sd_text(label, tx, ty, height, 2.0)
    tbox = (tx - 4, ty - 4, tx + w + 4, ty + height + 4)
    img.paint(lambda x, y: letters(x, y) - 1.3, rgb("#1c1814"), tbox)
    img.paint(letters, rgb("#fbf5e6"), tbox)
    return img


def make_button_glow(kind):
    img = Image(BUTTON_W, BUTTON_H)
    accent = ACCENTS[kind]

    def glow(x, y):
        r = math.hypot(x - DISC_X, y - DISC_Y)
        a = clamp((DISC_R + 11 - r) / 14.0) ** 1.6
        return accent[:3] + (a * 0.9,)
    img.paint(lambda x, y: math.hypot(x - DISC_X, y - DISC_Y) - (DISC_R + 12), glow)
    # A bar of the same light behind the label.
    bar = sd_round_rect(8, 99, 92, 120, 10)
    img.paint(lambda x, y: bar(x, y) - 2.0, lambda x, y: accent[:3] + (0.55 * clamp(-bar(x, y) / 6.0 + 0.3),))
    return img


PANEL_W, PANEL_H = 600, 384


def make_panel_background():
    """Ticket paper: white paper (the skin's colour is multiplied in), a
    printed double border, a perforation with notches before a narrow stub."""
    img = Image(PANEL_W, PANEL_H)
    stub_x = 572.0
    notch_r = 9.0
    paper = sd_subtract(sd_round_rect(3, 3, PANEL_W - 3, PANEL_H - 3, 14),
                        sd_union(sd_circle(stub_x, 3, notch_r), sd_circle(stub_x, PANEL_H - 3, notch_r)))

    # A very light fibre texture that stays close to white, so that text
    # drawn on the skin's plain colour sits on the paper without seams.
    def fibre(x, y):
        n = math.sin(x * 0.71 + y * 0.13) * math.sin(y * 0.53 - x * 0.07) + 0.5 * math.sin((x + 2 * y) * 0.17)
        v = 1.0 - 0.012 * (n + 1.5)
        return (v, v, v * 0.995, 1.0)
    img.paint(paper, fibre)
    # A faint shadow along the paper's lower and right edges.
    img.paint(sd_ring(sd_round_rect(4, 5, PANEL_W - 2, PANEL_H - 2, 14), 1.2), (0.55, 0.55, 0.55, 0.35))
    # Printed double border.
    grey = (0.72, 0.72, 0.72, 1.0)
    img.paint(sd_ring(sd_round_rect(12, 12, stub_x - 10, PANEL_H - 12, 9), 1.4), grey)
    img.paint(sd_ring(sd_round_rect(17, 17, stub_x - 15, PANEL_H - 17, 6), 0.8), (0.82, 0.82, 0.82, 1.0))
    # The perforation: a column of small holes between the notches.
    holes = []
    y = 3 + notch_r + 8
    while y < PANEL_H - 3 - notch_r - 6:
        holes.append(sd_circle(stub_x, y, 1.6))
        y += 7.0
    img.paint(sd_union(*holes), (0.62, 0.62, 0.62, 1.0), (stub_x - 4, 0, stub_x + 4, PANEL_H))
    # The stub: "ADMIT ONE", running upwards.
    label = "ADMIT ONE"
    height = 10.0
    w = text_width(label, height)
    x0 = stub_x + 7.0
    y0 = PANEL_H / 2.0 + w / 2.0
    letters = sd_text(label, x0, y0, height, 1.6, rotate=True)
    img.paint(letters, (0.66, 0.66, 0.66, 1.0), (x0 - 3, y0 - w - 3, x0 + height + 3, y0 + 3))
    # A small printed corner mark on the paper: the name, quiet, bottom centre.
    name = "TAPEHOUND"
    nh = 7.0
    nw = text_width(name, nh)
    nx, ny = (stub_x - nw) / 2.0, PANEL_H - 12 - nh - 9
    mark = sd_text(name, nx, ny, nh, 1.2)
    img.paint(mark, (0.80, 0.80, 0.80, 1.0), (nx - 3, ny - 3, nx + nw + 3, ny + nh + 3))
    return img


LIKE = 32


def make_like(liked):
    img = Image(LIKE, LIKE)
    heart = sd_heart(16.0, 16.5, 24.0)
    if liked:
        red, deep = rgb("#e8334a"), rgb("#a3152a")

        def fill(x, y):
            return mix(red, deep, clamp((y - 6) / 22.0))
        img.paint(lambda x, y: heart(x, y) - 1.0, rgb("#5a0c18"))
        img.paint(heart, fill)
        # A sheen on the upper left lobe.
        sheen = sd_circle(11.0, 11.0, 3.0)
        img.paint(sheen, (1, 1, 1, 0.45))
    else:
        img.paint(lambda x, y: abs(heart(x, y) + 0.3) - 1.9, rgb("#1c1814", 0.9))
        img.paint(lambda x, y: abs(heart(x, y) + 0.3) - 1.1, rgb("#f4efe4"))
    return img


def make_like_glow():
    img = Image(LIKE, LIKE)

    def glow(x, y):
        r = math.hypot(x - 16, y - 16)
        return (1.0, 0.78, 0.82, 0.85 * clamp((16 - r) / 12.0) ** 1.5)
    img.paint(sd_circle(16, 16, 16), glow)
    return img


TREE = 16


def make_tree_tapehound():
    """A cassette, light on black."""
    img = Image(TREE, TREE)
    img.paint(lambda x, y: -1, (0, 0, 0, 1))
    body = sd_round_rect(1, 3, 15, 13.5, 1.5)
    img.paint(body, rgb("#e8e0c8"))
    img.paint(sd_round_rect(3, 5, 13, 9.5, 1.0), rgb("#8a6a3a"))
    for cx in (5.5, 10.5):
        img.paint(sd_circle(cx, 7.25, 1.7), rgb("#f4efe4"))
        img.paint(sd_circle(cx, 7.25, 0.7), rgb("#302820"))
    img.paint(sd_polygon([(4, 13.5), (5, 11), (11, 11), (12, 13.5)]), rgb("#b0a890"))
    return img


def make_tree_history():
    """A clock face, light on black."""
    img = Image(TREE, TREE)
    img.paint(lambda x, y: -1, (0, 0, 0, 1))
    img.paint(sd_circle(8, 8, 6.8), rgb("#e8e0c8"))
    img.paint(sd_ring(sd_circle(8, 8, 6.8), 1.0), rgb("#8a6a3a"))
    img.paint(sd_polyline([(8, 3.8), (8, 8), (11, 9.8)], 0.65), rgb("#302820"))
    return img


# ---------------------------------------------------------------------------
# The history view's icons: the rose of a liked show and a clear one of the
# same size for the others (icons, so the list draws them with their masks).
# ---------------------------------------------------------------------------

ICON_SIZES = (16, 20, 24, 32)


def make_rose(size):
    """A red rose on a green stem, drawn on a 16-unit grid scaled to size."""
    k = size / 16.0
    img = Image(size, size)

    def at(d):
        return lambda x, y: d(x / k, y / k) * k
    stem, leaf = rgb("#2f7d32"), rgb("#43a047")
    img.paint(at(sd_polyline([(8.2, 9.0), (7.6, 12.0), (8.0, 15.2)], 0.75)), stem)
    img.paint(at(sd_polygon([(7.8, 12.6), (10.0, 10.6), (13.0, 10.4), (11.4, 12.4), (8.4, 13.4)])), leaf)
    img.paint(at(sd_polygon([(7.6, 11.6), (5.6, 10.2), (3.2, 10.6), (4.6, 12.2), (7.2, 12.6)])), leaf)
    red, deep = rgb("#e0284a"), rgb("#8e0f26")

    def bloom(x, y):
        return mix(red, deep, clamp((y / k - 1.5) / 8.0))
    img.paint(at(lambda x, y: sd_circle(8.0, 5.6, 4.6)(x, y) - 0.5), rgb("#5a0916"))
    img.paint(at(sd_circle(8.0, 5.6, 4.6)), bloom)
    # The petals' folds: two arcs and the bud's heart.
    fold = rgb("#7a0a1e", 0.85)
    img.paint(at(sd_ring(sd_circle(8.0, 5.2, 2.6), 0.55)), fold, opacity=0.9)
    img.paint(at(sd_polyline([(4.2, 6.8), (6.0, 8.6), (8.0, 9.2), (10.0, 8.6), (11.8, 6.8)], 0.3)), fold)
    img.paint(at(sd_circle(8.0, 5.0, 0.9)), rgb("#5a0916"))
    img.paint(at(sd_circle(6.4, 3.4, 0.9)), (1, 1, 1, 0.35))
    return img


def write_ico(path, images):
    """An icon of 32-bit images (straight alpha) with their AND masks."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for img in images:
        xor = bytearray()
        mask = bytearray()
        mask_stride = ((img.w + 31) // 32) * 4
        for y in range(img.h - 1, -1, -1):
            bits = bytearray(mask_stride)
            for x in range(img.w):
                r, g, b, a = img.px[y * img.w + x]
                alpha = to_bytes(a)
                xor += bytes((to_bytes(b), to_bytes(g), to_bytes(r), alpha)) if alpha else b"\0\0\0\0"
                if alpha == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        header = struct.pack("<IiiHHIIiiII", 40, img.w, img.h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        blob = header + bytes(xor) + bytes(mask)
        entries.append(struct.pack("<BBBBHHII", img.w % 256, img.h % 256, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs))
    os.replace(tmp, path)


def write_history_icons(outdir):
    write_ico(os.path.join(outdir, "rose.ico"), [make_rose(n) for n in ICON_SIZES])
    write_ico(os.path.join(outdir, "transparent.ico"), [Image(n, n) for n in ICON_SIZES])


# ---------------------------------------------------------------------------
# The configuration dialog's about page.
# ---------------------------------------------------------------------------


def make_about_social_link():
    """A speech bubble (20 x 20), the social-page link's image."""
    img = Image(20, 20)
    bubble = sd_union(sd_round_rect(1.5, 2.5, 18.5, 13.5, 3.0),
                      sd_polygon([(5, 12), (5, 18), (10, 12)]))
    img.paint(bubble, rgb("#3a78c8"))
    for cx in (6.0, 10.0, 14.0):
        img.paint(sd_circle(cx, 8.0, 1.3), rgb("#ffffff"))
    return img


def make_about_logo():
    """The maker's logo (61 x 75): a cassette on a rounded badge."""
    img = Image(61, 75)
    badge = sd_round_rect(1.5, 1.5, 59.5, 73.5, 9.0)
    img.paint(badge, rgb("#2c2436"))
    img.paint(sd_ring(badge, 1.4), rgb("#e8c070"))
    body = sd_round_rect(8, 22, 53, 52, 3.0)
    img.paint(body, rgb("#e8e0c8"))
    img.paint(sd_round_rect(13, 27, 48, 40, 2.0), rgb("#8a6a3a"))
    for cx in (21.5, 39.5):
        img.paint(sd_circle(cx, 33.5, 4.6), rgb("#f4efe4"))
        img.paint(sd_circle(cx, 33.5, 1.8), rgb("#302820"))
    img.paint(sd_polygon([(16, 52), (19, 45), (42, 45), (45, 52)]), rgb("#b0a890"))
    img.paint(sd_polyline([(14, 12), (30.5, 6), (47, 12)], 1.2), rgb("#e8c070"))
    img.paint(sd_polyline([(14, 63), (30.5, 68), (47, 63)], 1.2), rgb("#e8c070"))
    return img


def about_images():
    return {"about_social_link": make_about_social_link(), "about_logo": make_about_logo()}


# ---------------------------------------------------------------------------
# Files.
# ---------------------------------------------------------------------------


def to_bytes(v):
    return int(round(clamp(v) * 255.0))


def write_bmp32(path, img):
    """BI_RGB, 32 bits, bottom-up, the fourth byte straight alpha."""
    rows = []
    for y in range(img.h - 1, -1, -1):
        row = bytearray()
        for x in range(img.w):
            r, g, b, a = img.px[y * img.w + x]
            alpha = to_bytes(a)
            if alpha == 0:
                # Nothing of a fully clear pixel may show, premultiplied or not.
                row += b"\0\0\0\0"
            else:
                row += bytes((to_bytes(b), to_bytes(g), to_bytes(r), alpha))
        rows.append(bytes(row))
    write_bmp(path, img.w, img.h, 32, b"".join(rows))


def write_bmp16(path, img, background=(0.0, 0.0, 0.0)):
    """BI_RGB, 16 bits (x1r5g5b5), bottom-up; alpha is flattened onto background."""
    rows = []
    for y in range(img.h - 1, -1, -1):
        row = bytearray()
        for x in range(img.w):
            r, g, b, a = img.px[y * img.w + x]
            c = [v * a + bg * (1 - a) for v, bg in zip((r, g, b), background)]
            v = (int(round(clamp(c[0]) * 31)) << 10) | (int(round(clamp(c[1]) * 31)) << 5) | int(round(clamp(c[2]) * 31))
            row += struct.pack("<H", v)
        row += b"\0" * ((4 - len(row) % 4) % 4)
        rows.append(bytes(row))
    write_bmp(path, img.w, img.h, 16, b"".join(rows))


def write_bmp(path, w, h, bits, data):
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(data), 2835, 2835, 0, 0)
    filehead = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(data), 0, 0, 14 + len(header))
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(filehead + header + data)
    os.replace(tmp, path)


def write_png(path, w, h, rgb_rows):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(row) for row in rgb_rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# ---------------------------------------------------------------------------
# Preview: everything as the plug-in draws it on the default skin.
# ---------------------------------------------------------------------------


def preview(path, images):
    item_bg = (0.0, 0.0, 0.0)             # WADLG_ITEMBG default
    wnd_bg = (36 / 255, 36 / 255, 60 / 255)  # WADLG_WNDBG default
    W, H = 1580, 560
    canvas = [[0.25, 0.25, 0.28] for _ in range(W * H)]

    def fill(x0, y0, w, h, c):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                canvas[y * W + x] = list(c)

    def blit(img, x0, y0, const_alpha=1.0, tint=None, scale=1):
        for y in range(img.h * scale):
            for x in range(img.w * scale):
                r, g, b, a = img.px[(y // scale) * img.w + x // scale]
                if tint:
                    r, g, b = r * tint[0], g * tint[1], b * tint[2]
                a *= const_alpha
                p = canvas[(y0 + y) * W + x0 + x]
                for i, v in enumerate((r, g, b)):
                    p[i] = v * a + p[i] * (1 - a)

    # The main view's strip: buttons at rest (alpha 180), hovered, and
    # disabled (alpha 64).
    fill(0, 0, 340, 560, item_bg)
    kinds = ["start", "next", "quit", "config"]
    for i, kind in enumerate(kinds):
        y = 10 + i * 135
        blit(images["button_" + kind], 10, y, 180 / 255)
        blit(images["button_" + kind + "_highlight"], 120, y)
        blit(images["button_" + kind], 120, y)
        blit(images["button_" + kind], 230, y, 64 / 255)
    # The panel: paper tinted with the window colour over the item colour,
    # with the like mark where the panel puts it.
    fill(340, 0, 620, 404, item_bg)
    blit(images["panel_background"], 350, 10, 1.0, wnd_bg)
    blit(images["like_on"], 350 + 30, 10 + 320)
    # The paper untinted (a white skin).
    fill(960, 0, 620, 404, (1.0, 1.0, 1.0))
    blit(images["panel_background"], 960, 10, 1.0)
    blit(images["like_off"], 960 + 30, 10 + 320, 128 / 255)
    # Like marks: liked, not liked at rest, hovered; on a light and on the
    # window colour.
    fill(340, 420, 240, 60, (0.92, 0.92, 0.9))
    fill(340, 480, 240, 60, wnd_bg)
    for row, y in ((0, 434), (1, 494)):
        blit(images["like_on"], 360, y)
        blit(images["like_off"], 410, y, 128 / 255)
        blit(images["like_highlight"], 460, y)
        blit(images["like_off"], 460, y)
        blit(images["like_highlight"], 510, y)
        blit(images["like_on"], 510, y)
    # Tree images at their size and four times larger.
    blit(images["tree_tapehound"], 600, 434)
    blit(images["tree_history"], 620, 434)
    blit(images["tree_tapehound"], 600, 460, scale=4)
    blit(images["tree_history"], 680, 460, scale=4)
    rows = []
    for y in range(H):
        rows.append(bytes(to_bytes(v) for p in canvas[y * W:(y + 1) * W] for v in p))
    write_png(path, W, H, rows)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    outdir = argv[1]
    preview_path = argv[argv.index("--preview") + 1] if "--preview" in argv else None
    os.makedirs(outdir, exist_ok=True)
    images = {}
    labels = {"start": "START", "next": "NEXT", "quit": "QUIT", "config": "CONFIG"}
    for kind, label in labels.items():
        images["button_" + kind] = make_button(kind, label)
        images["button_" + kind + "_highlight"] = make_button_glow(kind)
    images["panel_background"] = make_panel_background()
    images["like_on"] = make_like(True)
    images["like_off"] = make_like(False)
    images["like_highlight"] = make_like_glow()
    images["tree_tapehound"] = make_tree_tapehound()
    images["tree_history"] = make_tree_history()
    images.update(about_images())
    for name, img in images.items():
        if name.startswith("tree_"):
            write_bmp16(os.path.join(outdir, name + ".bmp"), img)
        else:
            write_bmp32(os.path.join(outdir, name + ".bmp"), img)
    write_history_icons(outdir)
    if preview_path:
        preview(preview_path, images)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
