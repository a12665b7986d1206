#!/usr/bin/python3
"""Writes two small TrueType fonts of box-shaped letters with a "Th" ligature
glyph (T_h), as some books embed: in ligature.ttf the ligature has no
character-map entry; in ligature-pua.ttf the character map gives it the
private-use code point U+E06A.
Run with Debian's python3-fonttools: python3 make-ligature-font.py"""
import io
import string

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def box(width):
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, 700))
    pen.lineTo((width - 50, 700))
    pen.lineTo((width - 50, 0))
    pen.closePath()
    return pen.glyph()


letters = list(string.ascii_letters + string.digits)
names = [".notdef", "space"] + letters + ["T_h"]


def write(fileName, privateUse):
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(names)
    cmap = {ord(" "): "space", **{ord(c): c for c in letters}}
    if privateUse:
        cmap[0xE06A] = "T_h"
    builder.setupCharacterMap(cmap)
    glyphs = {name: box(900 if name == "T_h" else 500) for name in names}
    glyphs["space"] = TTGlyphPen(None).glyph()
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({name: (900 if name == "T_h" else 500 if name != "space" else 250, 50) for name in names})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Ligature Test", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    builder.setupPost()
    addOpenTypeFeaturesFromString(builder.font, "feature liga { sub T h by T_h; } liga;")
    builder.save(fileName)


write("ligature.ttf", False)
write("ligature-pua.ttf", True)
