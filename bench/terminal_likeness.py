"""How much a picture drawn in a terminal looks like the picture: luminance correlation, both boxed to the cells.

Usage: terminal_likeness.py PHOTO OUTPUT [--light]     prints the correlation of one output
       terminal_likeness.py --table MANIFEST            MANIFEST: lines of "command<TAB>photo<TAB>output"; prints a
                                                         Markdown table, a row a command, a column a photo

OUTPUT holds what a command wrote to the terminal: characters and SGR colour sequences (24-bit, 256-colour and the
16 named colours, bold, reverse video). It is drawn on a black terminal (a white one with --light) whose cells are
7 x 14 pixels: each character in DejaVu Sans Mono at 12 pixels to the em, anti-aliased and blended over its cell's
background in the sRGB values, as terminals blend; the half and full blocks are drawn as exact rectangles, as
terminals draw them themselves. Text without a colour is light gray (229, 229, 229) on black, or black on white.

Each cell of the drawing and each box of the photo (the photo cut into as many boxes as the output has cells, rows
times the longest line) is given its mean luminance, in linear light (Rec. 709 weights on linearised sRGB): the
light it sends out. Prints the Pearson correlation of the two, from -1 to 1 (1: the same picture).
"""
import re
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

CELL_W, CELL_H = 7, 14
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
XTERM16 = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205), (0, 205, 205),
           (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0), (92, 92, 255),
           (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette256():
    colours = list(XTERM16)
    steps = [0, 95, 135, 175, 215, 255]
    colours += [(steps[r], steps[g], steps[b]) for r in range(6) for g in range(6) for b in range(6)]
    colours += [(8 + 10 * i,) * 3 for i in range(24)]
    return colours


PALETTE = palette256()
SEQUENCE = re.compile(r"\x1b\[([0-9;:?]*)([A-Za-z])")


class Screen:
    """The cells an output fills: a character, a foreground and a background each (None: the default)."""

    def __init__(self):
        self.lines = [[]]
        self.fg = self.bg = None
        self.bold = self.reverse = False

    def sgr(self, text):
        codes = [int(code) if code else 0 for code in re.split("[;:]", text)] if text else [0]
        i = 0
        while i < len(codes):
            code = codes[i]
            if code == 0:
                self.fg = self.bg = None
                self.bold = self.reverse = False
            elif code == 1:
                self.bold = True
            elif code == 22:
                self.bold = False
            elif code == 7:
                self.reverse = True
            elif code == 27:
                self.reverse = False
            elif 30 <= code <= 37:
                self.fg = code - 30
            elif 90 <= code <= 97:
                self.fg = code - 90 + 8
            elif 40 <= code <= 47:
                self.bg = PALETTE[code - 40]
            elif 100 <= code <= 107:
                self.bg = PALETTE[code - 100 + 8]
            elif code == 39:
                self.fg = None
            elif code == 49:
                self.bg = None
            elif code in (38, 48) and i + 1 < len(codes):
                if codes[i + 1] == 5 and i + 2 < len(codes):
                    colour = PALETTE[codes[i + 2]]
                    i += 2
                elif codes[i + 1] == 2 and i + 4 < len(codes):
                    colour = tuple(codes[i + 2:i + 5])
                    i += 4
                else:
                    break
                if code == 38:
                    self.fg = colour
                else:
                    self.bg = colour
            i += 1

    def put(self, char):
        fg = self.fg
        if isinstance(fg, int):  # a named colour: bold ones are drawn bright, as xterm does
            fg = PALETTE[fg + 8 if self.bold and fg < 8 else fg]
        self.lines[-1].append((char, fg, self.bg, self.reverse))

    def feed(self, text):
        at = 0
        for match in SEQUENCE.finditer(text):
            self.write(text[at:match.start()])
            if match.group(2) == "m" and not match.group(1).startswith("?"):
                self.sgr(match.group(1))
            at = match.end()
        self.write(text[at:])
        while self.lines and not self.lines[-1]:
            self.lines.pop()

    def write(self, text):
        for char in text:
            if char == "\n":
                self.lines.append([])
            elif char >= " ":
                self.put(char)


def glyph_masks():
    font = ImageFont.truetype(FONT, 12)
    cache = {}
    blocks = {" ": (0, 0), "\u2580": (0, CELL_H // 2), "\u2584": (CELL_H // 2, CELL_H), "\u2588": (0, CELL_H)}

    def mask(char):
        if char not in cache:
            if char in blocks:
                alpha = np.zeros((CELL_H, CELL_W))
                top, bottom = blocks[char]
                alpha[top:bottom, :] = 1.0
            else:
                image = Image.new("L", (CELL_W, CELL_H), 0)
                ImageDraw.Draw(image).text((0, 0), char, fill=255, font=font)
                alpha = np.asarray(image, dtype=np.float64) / 255.0
            cache[char] = alpha
        return cache[char]

    return mask


def linear(srgb):
    value = np.asarray(srgb, dtype=np.float64) / 255.0
    return np.where(value <= 0.04045, value / 12.92, ((value + 0.055) / 1.055) ** 2.4)


def luminance(rgb):
    lin = linear(rgb)
    return lin[..., 0] * 0.2126 + lin[..., 1] * 0.7152 + lin[..., 2] * 0.0722


def drawn_cells(text, light):
    screen = Screen()
    screen.feed(text)
    rows, columns = len(screen.lines), max(len(line) for line in screen.lines)
    paper, ink = ((255, 255, 255), (0, 0, 0)) if light else ((0, 0, 0), (229, 229, 229))
    mask = glyph_masks()
    alpha = np.zeros((rows, columns, CELL_H, CELL_W))
    fg = np.zeros((rows, columns, 3))
    bg = np.zeros((rows, columns, 3))
    bg[:] = paper
    for y, line in enumerate(screen.lines):
        for x, (char, front, back, reverse) in enumerate(line):
            front, back = front or ink, back or paper
            if reverse:
                front, back = back, front
            alpha[y, x] = mask(char)
            fg[y, x], bg[y, x] = front, back
    pixels = bg[:, :, None, None, :] + alpha[..., None] * (fg - bg)[:, :, None, None, :]
    return luminance(pixels).mean(axis=(2, 3))


def photo_boxes(path, rows, columns):
    lum = luminance(np.asarray(Image.open(path).convert("RGB")))
    height, width = lum.shape
    sums = np.zeros((height + 1, width + 1))
    sums[1:, 1:] = lum.cumsum(0).cumsum(1)
    ys = np.round(np.arange(rows + 1) * height / rows).astype(int)
    xs = np.round(np.arange(columns + 1) * width / columns).astype(int)
    ys = np.maximum(ys, np.minimum(np.arange(rows + 1), height))  # a box at least one pixel where there are enough
    xs = np.maximum(xs, np.minimum(np.arange(columns + 1), width))
    total = sums[ys][:, xs]
    area = np.maximum(np.diff(ys)[:, None] * np.diff(xs)[None, :], 1)
    return (total[1:, 1:] - total[:-1, 1:] - total[1:, :-1] + total[:-1, :-1]) / area


def likeness(photo, text, light=False):
    cells = drawn_cells(text, light)
    boxes = photo_boxes(photo, *cells.shape)
    return float(np.corrcoef(cells.ravel(), boxes.ravel())[0, 1])


def read(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def table(manifest):
    rows, photos = {}, []
    for line in read(manifest).splitlines():
        command, photo, output = line.split("\t")
        if photo not in photos:
            photos.append(photo)
        try:
            rows.setdefault(command, {})[photo] = f"{likeness(photo, read(output)):.3f}"
        except (ValueError, IndexError):
            rows.setdefault(command, {})[photo] = "fails"
    names = [photo.rsplit("/", 1)[-1] for photo in photos]
    print("| command, 100 columns | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for command, values in rows.items():
        print(f"| {command} | " + " | ".join(values.get(photo, "") for photo in photos) + " |")


def main():
    if sys.argv[1] == "--table":
        table(sys.argv[2])
        return
    print(f"{likeness(sys.argv[1], read(sys.argv[2]), '--light' in sys.argv[3:]):.3f}")


if __name__ == "__main__":
    main()
