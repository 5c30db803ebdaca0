"""Writes a tiny TrueType font named "Wingdings" with a star at U+00AB.

The show panel draws its rating stars as character 0xAB of Wingdings, a font
that Linux systems do not have; the Windows tests install this stand-in in
their own Wine prefix only. Every glyph is one em wide, so five stars at a
character height of 12 pixels are 60 pixels wide.
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

EM = 1000


def star_glyph():
    pen = TTGlyphPen(None)
    cx, cy, outer, inner = 500, 380, 480, 190
    points = []
    for i in range(10):
        radius = outer if i % 2 == 0 else inner
        angle = math.pi / 2 - i * math.pi / 5  # clockwise from the top
        points.append((round(cx + radius * math.cos(angle)), round(cy + radius * math.sin(angle))))
    pen.moveTo(points[0])
    for point in points[1:]:
        pen.lineTo(point)
    pen.closePath()
    return pen.glyph()


def box_glyph():
    pen = TTGlyphPen(None)
    for x, y in ((100, 0), (100, 700), (900, 700), (900, 0)):
        (pen.lineTo if (x, y) != (100, 0) else pen.moveTo)((x, y))
    pen.closePath()
    return pen.glyph()


def main():
    out = sys.argv[1]
    names = [".notdef", "space", "star"]
    builder = FontBuilder(EM, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap({0x20: "space", 0xAB: "star"})
    empty = TTGlyphPen(None).glyph()
    builder.setupGlyf({".notdef": box_glyph(), "space": empty, "star": star_glyph()})
    builder.setupHorizontalMetrics({name: (EM, 0) for name in names})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Wingdings", "styleName": "Regular",
                            "uniqueFontIdentifier": "Tapehound test Wingdings",
                            "fullName": "Wingdings", "psName": "Wingdings-Regular",
                            "version": "Version 1.0"})
    builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                     ulCodePageRange1=1)  # Latin 1
    builder.setupPost()
    builder.save(out)


if __name__ == "__main__":
    main()
