"""Measures how much of a terminal cell each printable ASCII character lights in a monospace font.

Usage: glyph_coverage.py [FONT]      FONT a TrueType file (default: DejaVu Sans Mono, Debian's fonts-dejavu-core)

Each character is drawn white on black, anti-aliased, at 200 pixels to the em, into a cell as wide as the font's
advance and as tall as its ascent plus its descent (the line a terminal gives it); its coverage is the mean of the
cell's pixels, 0 for a blank cell and 1 for a full one. Prints one line a character, in thousandths, least coverage
first: the table in src/textpic/glyph_coverage.cpp was made from this output.
"""
import sys

from PIL import Image, ImageDraw, ImageFont

EM = 200


def coverage(font_path):
    font = ImageFont.truetype(font_path, EM)
    ascent, descent = font.getmetrics()
    width = round(font.getlength("M"))
    height = ascent + descent
    result = {}
    for code in range(0x20, 0x7F):
        cell = Image.new("L", (width, height), 0)
        ImageDraw.Draw(cell).text((0, 0), chr(code), fill=255, font=font)
        result[chr(code)] = sum(cell.getdata()) / (255.0 * width * height)
    return result, (width, height)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
    table, (width, height) = coverage(path)
    print(f"# {path}: cell {width} x {height} pixels at {EM} pixels to the em")
    for char, value in sorted(table.items(), key=lambda item: (item[1], item[0])):
        print(f"{round(value * 1000):4d} {char!r}")


if __name__ == "__main__":
    main()
