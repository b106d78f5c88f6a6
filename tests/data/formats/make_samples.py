#!/usr/bin/python3
"""Writes the small GIF, WebP and TIFF samples of this folder and manifest.tsv.

Needs Debian 12's python3-pil, webp (cwebp, img2webp) and libtiff-tools (tiffcp, tiffset). GIF files and plain
TIFF files are written byte by byte here, so every field is what the sample is about; WebP and the compressed,
tiled and multi-page TIFF files come from the Debian tools. The expected picture of each sample is known here (for
the photos it is Pillow's decoding) and goes into the manifest as a checksum, see README.md.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

from manifest_checksum import checksum, over_white

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)
WHITE = (255, 255, 255, 255)


def pattern(width, height, seed=0):
    """An RGBA picture with no two neighbours alike, as rows of (r, g, b, 255)."""
    return [[((x * 53 + y * 19 + seed) & 255, (x * 7 + y * 61 + 40 + seed * 3) & 255,
              (x * x + 3 * y * y + 90 + seed * 5) & 255, 255) for x in range(width)] for y in range(height)]


def to_image(rows):
    image = Image.new('RGBA', (len(rows[0]), len(rows)))
    image.putdata([p for row in rows for p in row])
    return image


# ---------------------------------------------------------------- GIF

def lzw_literals(indices):
    """LZW data that sends every index as a literal 9-bit code, with a clear code often enough that the code
    width never grows (minimum code size 8)."""
    out, bits, nbits = bytearray(), 0, 0

    def put(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            out.append(bits & 255)
            bits >>= 8
            nbits -= 8

    for i, index in enumerate(indices):
        if i % 128 == 0:
            put(256)
        put(index)
    put(257)
    if nbits:
        out.append(bits & 255)
    blocks = bytearray([8])
    for start in range(0, len(out), 255):
        chunk = out[start:start + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b'\0')


def colour_table(colours):
    bits = max(1, (len(colours) - 1).bit_length())
    table = b''.join(bytes(c) for c in colours) + b'\0\0\0' * ((1 << bits) - len(colours))
    return bits, table


def gif_frame(left, top, width, height, indices, local=None, interlaced=False, transparent=None):
    record = b''
    if transparent is not None:
        record += b'\x21\xf9\x04' + bytes([1]) + b'\0\0' + bytes([transparent]) + b'\0'
    flags = 0x40 if interlaced else 0
    table = b''
    if local is not None:
        bits, table = colour_table(local)
        flags |= 0x80 | (bits - 1)
    rows = [indices[y * width:(y + 1) * width] for y in range(height)]
    if interlaced:
        order = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, height, step)]
        rows = [rows[y] for y in order]
    record += b'\x2c' + struct.pack('<4H', left, top, width, height) + bytes([flags]) + table
    return record + lzw_literals([i for row in rows for i in row])


def gif_file(width, height, frames, global_colours=None):
    flags, table = 0, b''
    if global_colours is not None:
        bits, table = colour_table(global_colours)
        flags = 0x80 | 0x70 | (bits - 1)
    return b'GIF89a' + struct.pack('<2H', width, height) + bytes([flags, 0, 0]) + table + b''.join(frames) + b';'


def canvas(width, height, fill=WHITE):
    return [[fill] * width for _ in range(height)]


def make_gifs(samples):
    red, green, blue, black = (200, 30, 40), (20, 180, 60), (30, 50, 220), (0, 0, 0)

    # A 5x3 frame at (2, 1) on an 8x6 screen; index 2 is transparent.
    frame = [0, 1, 2, 3, 0,
             2, 2, 0, 1, 3,
             1, 0, 3, 2, 1]
    colours = [red, green, blue, black]
    picture = canvas(8, 6)
    for y in range(3):
        for x in range(5):
            i = frame[y * 5 + x]
            if i != 2:
                picture[1 + y][2 + x] = colours[i] + (255,)
    samples.append(('gif/offset-transparent.gif', gif_file(8, 6, [gif_frame(2, 1, 5, 3, frame, transparent=2)],
                                                             colours), picture,
                    '5x3 frame at (2,1) on an 8x6 screen, transparent index 2; uncovered and transparent are white'))

    # Interlaced, 13 rows so that every pass is short of a full group, with a local table only.
    colours = [tuple(p[:3]) for p in pattern(16, 16, 7)[5]][:16]
    indices = [(x * 3 + y * 5) % 16 for y in range(13) for x in range(11)]
    picture = [[colours[indices[y * 11 + x]] + (255,) for x in range(11)] for y in range(13)]
    samples.append(('gif/interlaced.gif', gif_file(11, 13, [gif_frame(0, 0, 11, 13, indices, local=colours,
                                                                      interlaced=True)]), picture,
                    '11x13 interlaced frame, local colour table of 16, no global table'))

    # Two frames: only the first one counts.
    colours = [red, green, blue, black]
    first = [(x + y) % 4 for y in range(4) for x in range(6)]
    second = [3] * 24
    picture = [[colours[first[y * 6 + x]] + (255,) for x in range(6)] for y in range(4)]
    samples.append(('gif/animated.gif', gif_file(6, 4, [gif_frame(0, 0, 6, 4, first), gif_frame(0, 0, 6, 4, second)],
                                                 colours), picture, 'two frames; the first one is the picture'))

    # A full table of 256 colours, none of them white, no transparency, and a frame short of the screen: no
    # palette entry is free for the uncovered pixels.
    colours = [(i, 255 - i, (i * 7) & 255) if i != 0 else (1, 2, 3) for i in range(256)]
    indices = [(x * 16 + y * 5) & 255 for y in range(5) for x in range(16)]
    picture = canvas(18, 7)
    for y in range(5):
        for x in range(16):
            picture[2 + y][1 + x] = colours[indices[y * 16 + x]] + (255,)
    samples.append(('gif/full-table-offset.gif', gif_file(18, 7, [gif_frame(1, 2, 16, 5, indices)], colours),
                    picture, '256 colours without white, 16x5 frame at (1,2) on 18x7'))

    # Indices 2 and 3 lie past a table of two colours; they read black.
    indices = [0, 1, 2, 3, 1, 0, 3, 2]
    colours = [red, green]
    picture = [[(colours[i] if i < 2 else black) + (255,) for i in indices[y * 4:(y + 1) * 4]] for y in range(2)]
    samples.append(('gif/index-past-table.gif', gif_file(4, 2, [gif_frame(0, 0, 4, 2, indices)], colours), picture,
                    'indices 2 and 3 past a 2-colour table: black'))

    # No colour table at all: the indices read as gray levels.
    indices = [0, 60, 128, 255, 17, 200]
    picture = [[(i, i, i, 255) for i in indices[y * 3:(y + 1) * 3]] for y in range(2)]
    samples.append(('gif/no-colour-table.gif', gif_file(3, 2, [gif_frame(0, 0, 3, 2, indices)]), picture,
                    'no global or local table: index i is gray level i'))

    # The screen is smaller than the frame (0x0 here): the canvas grows to hold it.
    colours = [red, green, blue, black]
    indices = [(x * y) % 4 for y in range(3) for x in range(5)]
    picture = canvas(6, 4)
    for y in range(3):
        for x in range(5):
            picture[1 + y][1 + x] = colours[indices[y * 5 + x]] + (255,)
    samples.append(('gif/screen-too-small.gif', gif_file(0, 0, [gif_frame(1, 1, 5, 3, indices)], colours), picture,
                    'screen 0x0, 5x3 frame at (1,1): a 6x4 canvas'))


# ---------------------------------------------------------------- WebP

def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def riff_chunks(data):
    assert data[:4] == b'RIFF' and data[8:12] == b'WEBP'
    chunks, at = {}, 12
    while at < len(data):
        tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        chunks[tag] = data[at:at + 8 + size + (size & 1)]
        at += 8 + size + (size & 1)
    return chunks


def webp_from(rows, tmp, *options):
    png, out = os.path.join(tmp, 'in.png'), os.path.join(tmp, 'out.webp')
    to_image(rows).save(png)
    run('cwebp', '-quiet', *options, png, '-o', out)
    return open(out, 'rb').read()


def u24(value):
    return struct.pack('<I', value)[:3]


def chunk(tag, payload):
    return tag + struct.pack('<I', len(payload)) + payload + (b'\0' if len(payload) & 1 else b'')


def decoded(data):
    image = Image.open(io.BytesIO(data))
    image.seek(0)
    image = image.convert('RGBA')
    w, h = image.size
    pixels = list(image.getdata())
    return [pixels[y * w:(y + 1) * w] for y in range(h)]


def ppm_rows(data):
    """The rows of a binary PPM of 8-bit samples with a header of three lines (as djpeg writes it), as opaque
    pixels."""
    magic, size, maximum, pixels = data.split(b'\n', 3)
    assert magic == b'P6' and maximum == b'255'
    width, height = map(int, size.split())
    return [[(*pixels[3 * (y * width + x):3 * (y * width + x) + 3], 255) for x in range(width)]
            for y in range(height)]


def exif_orientation(orientation, big_endian):
    """An EXIF block as WebP's EXIF chunk holds it: a TIFF header and IFD0 with one entry, the Orientation as one
    SHORT; no IFD1."""
    e = '>' if big_endian else '<'
    return ((b'MM\0*' if big_endian else b'II*\0') + struct.pack(e + 'IH', 8, 1)
            + struct.pack(e + 'HHIHH', 0x0112, 3, 1, orientation, 0) + struct.pack(e + 'I', 0))


def make_webps(samples, tmp):
    rows = pattern(7, 5)
    samples.append(('webp/lossless.webp', webp_from(rows, tmp, '-lossless'), rows, '7x5 lossless, opaque'))

    # The same bitstream in the extended container with an EXIF chunk whose Orientation, 8, says the stored
    # picture is to be turned a quarter turn counter-clockwise: its last column is the top row.
    body = chunk(b'VP8X', bytes([0x08, 0, 0, 0]) + u24(6) + u24(4))  # EXIF flag, 7x5
    body += riff_chunks(samples[-1][1])[b'VP8L'] + chunk(b'EXIF', exif_orientation(8, False))
    data = b'RIFF' + struct.pack('<I', 4 + len(body)) + b'WEBP' + body
    upright = [[rows[x][6 - y] for x in range(5)] for y in range(7)]
    samples.append(('webp/exif-turned-270.webp', data, upright, '7x5 lossless stored with EXIF Orientation 8 '
                    '(little-endian): shown 5x7, turned a quarter turn counter-clockwise'))

    alphas = [0, 1, 64, 128, 200, 254, 255]
    rows = [[p[:3] + (alphas[(x + 2 * y) % 7],) for x, p in enumerate(row)] for y, row in enumerate(pattern(7, 5, 3))]
    samples.append(('webp/lossless-alpha.webp', webp_from(rows, tmp, '-lossless', '-exact'), rows,
                    '7x5 lossless with alpha 0 ... 255 (colour kept under alpha 0)'))

    rows = [[p[:3] + (0,) for p in row] for row in pattern(3, 2, 8)]
    samples.append(('webp/all-transparent.webp', webp_from(rows, tmp, '-lossless', '-exact'), rows,
                    '3x2 lossless whose every alpha is 0, colours not white: reads all white'))

    rows = [[p[:3] + ((x * 40 + y * 20) & 255,) for x, p in enumerate(row)] for y, row in enumerate(pattern(24, 17))]
    data = webp_from(rows, tmp, '-q', '90', '-alpha_q', '100')
    samples.append(('webp/lossy-alpha.webp', data, decoded(data), '24x17 lossy colour with lossless alpha; '
                    'expected picture is libwebp 1.2.4 decoding'))

    first, second = pattern(9, 6, 1), pattern(9, 6, 2)
    to_image(first).save(os.path.join(tmp, 'a.png'))
    to_image(second).save(os.path.join(tmp, 'b.png'))
    anim = os.path.join(tmp, 'anim.webp')
    run('img2webp', '-lossless', '-d', '100', os.path.join(tmp, 'a.png'), os.path.join(tmp, 'b.png'), '-o', anim)
    samples.append(('webp/animated.webp', open(anim, 'rb').read(), first, 'two 9x6 lossless frames; the first one '
                    'is the picture'))

    # First frame 4x3 at (2, 4) on a 9x7 canvas, opaque; a second frame covers the whole canvas.
    small, full = pattern(4, 3, 5), pattern(9, 7, 6)
    frame1 = riff_chunks(webp_from(small, tmp, '-lossless'))[b'VP8L']
    frame2 = riff_chunks(webp_from(full, tmp, '-lossless'))[b'VP8L']
    body = chunk(b'VP8X', bytes([0x12, 0, 0, 0]) + u24(8) + u24(6))  # animation and alpha flags, 9x7
    body += chunk(b'ANIM', b'\0\0\0\0' + b'\0\0')
    body += chunk(b'ANMF', u24(1) + u24(2) + u24(3) + u24(2) + u24(100) + b'\x02' + frame1)
    body += chunk(b'ANMF', u24(0) + u24(0) + u24(8) + u24(6) + u24(100) + b'\x02' + frame2)
    data = b'RIFF' + struct.pack('<I', 4 + len(body)) + b'WEBP' + body
    picture = canvas(9, 7, (255, 255, 255, 0))
    for y in range(3):
        for x in range(4):
            picture[4 + y][2 + x] = small[y][x]
    samples.append(('webp/animated-offset.webp', data, picture, 'first frame 4x3 at (2,4) on a 9x7 canvas; the '
                    'rest of the canvas is transparent'))


# ---------------------------------------------------------------- TIFF

def tiff_file(width, height, samples_per_pixel, bits, photometric, pixel_bytes, big_endian=False, colormap=None,
              extra=None, orientation=1):
    """An uncompressed, single-strip TIFF."""
    e = '>' if big_endian else '<'
    entries = []  # (tag, type, values)
    SHORT, LONG = 3, 4
    entries.append((256, LONG, [width]))
    entries.append((257, LONG, [height]))
    entries.append((258, SHORT, [bits] * samples_per_pixel))
    entries.append((259, SHORT, [1]))
    entries.append((262, SHORT, [photometric]))
    entries.append((273, LONG, [0]))  # patched below
    entries.append((274, SHORT, [orientation]))
    entries.append((277, SHORT, [samples_per_pixel]))
    entries.append((278, LONG, [height]))
    entries.append((279, LONG, [len(pixel_bytes)]))
    if colormap is not None:
        entries.append((320, SHORT, colormap))
    if extra is not None:
        entries.append((338, SHORT, [extra]))
    ifd_offset = 8
    ifd_size = 2 + 12 * len(entries) + 4
    extra_data = bytearray()
    data_start = ifd_offset + ifd_size
    # Values that do not fit in 4 bytes go after the IFD, then the pixels.
    out_entries = []
    overflow_at = data_start
    for tag, kind, values in entries:
        size = (2 if kind == SHORT else 4) * len(values)
        packed = struct.pack(e + ('H' if kind == SHORT else 'I') * len(values), *values)
        if size <= 4:
            out_entries.append((tag, kind, len(values), packed.ljust(4, b'\0')))
        else:
            out_entries.append((tag, kind, len(values), struct.pack(e + 'I', overflow_at + len(extra_data))))
            extra_data += packed
            if len(extra_data) & 1:
                extra_data += b'\0'
    pixels_at = overflow_at + len(extra_data)
    ifd = struct.pack(e + 'H', len(out_entries))
    for tag, kind, count, value in out_entries:
        if tag == 273:
            value = struct.pack(e + 'I', pixels_at)
        ifd += struct.pack(e + 'HHI', tag, kind, count) + value
    ifd += struct.pack(e + 'I', 0)
    header = (b'MM\0*' if big_endian else b'II*\0') + struct.pack(e + 'I', ifd_offset)
    return header + ifd + bytes(extra_data) + bytes(pixel_bytes)


def rgb_bytes(rows, alpha=False):
    return bytes(c for row in rows for p in row for c in (p if alpha else p[:3]))


def tiffcp(tmp, inputs, *options):
    paths = []
    for n, data in enumerate(inputs):
        paths.append(os.path.join(tmp, 'in%d.tif' % n))
        open(paths[-1], 'wb').write(data)
    out = os.path.join(tmp, 'out.tif')
    if os.path.exists(out):
        os.remove(out)
    run('tiffcp', *options, *paths, out)
    return open(out, 'rb').read()


def make_tiffs(samples, tmp):
    rows = pattern(9, 7, 11)
    levels = [(x * 31 + y * 17) & 255 for y in range(7) for x in range(9)]
    gray = [[(v, v, v, 255) for v in levels[y * 9:(y + 1) * 9]] for y in range(7)]
    samples.append(('tiff/gray8.tif', tiff_file(9, 7, 1, 8, 1, bytes(levels)), gray, '9x7 8-bit gray, min-is-black'))

    palette = [p[:3] for p in pattern(16, 16, 4)[3]] * 16  # 256 entries
    indices = [(x * 29 + y * 13) & 255 for y in range(7) for x in range(9)]
    colormap = [palette[i][c] * 257 for c in range(3) for i in range(256)]
    picture = [[palette[i] + (255,) for i in indices[y * 9:(y + 1) * 9]] for y in range(7)]
    samples.append(('tiff/palette8.tif', tiff_file(9, 7, 1, 8, 3, bytes(indices), colormap=colormap), picture,
                    '9x7 8-bit palette, 16-bit colour map entries v * 257'))

    big = b''.join(struct.pack('>H', c * 257) for row in rows for p in row for c in p[:3])
    samples.append(('tiff/rgb16-big-endian.tif', tiff_file(9, 7, 3, 16, 2, big, big_endian=True), rows,
                    '9x7 16-bit RGB, Motorola byte order, samples v * 257'))

    alphas = [0, 1, 64, 128, 200, 254, 255]
    rgba = [[p[:3] + (alphas[(x + 3 * y) % 7],) for x, p in enumerate(row)] for y, row in enumerate(rows)]
    samples.append(('tiff/rgba-unassociated.tif', tiff_file(9, 7, 4, 8, 2, rgb_bytes(rgba, True), extra=2), rgba,
                    '9x7 8-bit RGBA, unassociated alpha 0 ... 255'))

    premultiplied = [[tuple((c * p[3] + 127) // 255 for c in p[:3]) + (p[3],) for p in row] for row in rgba]
    # Over white, a premultiplied pixel is c + 255 - a, which equals over_white of the straight pixel.
    samples.append(('tiff/rgba-associated.tif', tiff_file(9, 7, 4, 8, 2, rgb_bytes(premultiplied, True), extra=1),
                    rgba, '9x7 8-bit RGBA, associated (premultiplied) alpha'))

    flipped = rows[::-1]
    samples.append(('tiff/orientation-bottom-left.tif', tiff_file(9, 7, 3, 8, 2, rgb_bytes(flipped), orientation=4),
                    rows, '9x7 RGB stored bottom row first (Orientation 4)'))

    bits = [[1 if (x * x + y * 3) % 5 < 2 else 0 for x in range(13)] for y in range(6)]
    packed = bytearray()
    for row in bits:
        for start in range(0, 13, 8):
            byte = 0
            for x in range(start, min(start + 8, 13)):
                byte |= row[x] << (7 - (x - start))
            packed.append(byte)
    plain = tiff_file(13, 6, 1, 1, 0, packed)  # min-is-white: 1 is black
    picture = [[(0, 0, 0, 255) if b else WHITE for b in row] for row in bits]
    samples.append(('tiff/bilevel-g4.tif', tiffcp(tmp, [plain], '-c', 'g4'), picture,
                    '13x6 bilevel, min-is-white, CCITT group 4 (tiffcp -c g4)'))

    wide = pattern(37, 21, 9)
    plain = tiff_file(37, 21, 3, 8, 2, rgb_bytes(wide))
    samples.append(('tiff/tiled-lzw.tif', tiffcp(tmp, [plain], '-t', '-w', '16', '-l', '16', '-c', 'lzw'), wide,
                    '37x21 RGB in 16x16 tiles, LZW (tiffcp -t -w 16 -l 16 -c lzw)'))
    samples.append(('tiff/planar-deflate.tif', tiffcp(tmp, [plain], '-p', 'separate', '-c', 'zip', '-r', '4'), wide,
                    '37x21 RGB, one plane per channel, deflate, 4 rows a strip (tiffcp -p separate -c zip -r 4)'))

    samples.append(('tiff/bigtiff.tif', tiffcp(tmp, [plain], '-8', '-c', 'packbits'), wide,
                    '37x21 RGB as BigTIFF, PackBits (tiffcp -8 -c packbits)'))

    second = tiff_file(5, 5, 1, 8, 1, bytes(range(0, 250, 10)))
    samples.append(('tiff/multipage.tif', tiffcp(tmp, [tiff_file(37, 21, 3, 8, 2, rgb_bytes(wide)), second], '-c',
                                                 'lzw'), wide, 'two pages (37x21 RGB, 5x5 gray); the first one counts'))


def main():
    samples = []
    with tempfile.TemporaryDirectory() as tmp:
        make_gifs(samples)
        make_webps(samples, tmp)
        make_tiffs(samples, tmp)
    lines = ['file\twidth\theight\texpected\trgb_fnv1a64\tnote']
    for name, data, rows, note in samples:
        path = os.path.join(HERE, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, 'wb').write(data)
        lines.append('formats/%s\t%d\t%d\tdecode %dx%d\t%s\t%s' % (name, len(rows[0]), len(rows), len(rows[0]),
                                                                   len(rows), checksum(rows), note))
    for name, note in (('coffee.gif', 'photo, GIF89a, 256 colours'), ('astronaut.webp', 'photo, lossy WebP'),
                       ('hubble_deep_field.tif', 'photo, RGB, LZW strips')):
        rows = decoded(open(os.path.join(DATA, 'photos', name), 'rb').read())
        lines.append('photos/%s\t%d\t%d\tdecode %dx%d\t%s\t%s; expected picture is Pillow 9.4 decoding'
                     % (name, len(rows[0]), len(rows), len(rows[0]), len(rows), checksum(rows), note))
    # The JPEG and PNG photos are checked against other decoders: libjpeg-turbo's djpeg, and the bitmap the PNG
    # was converted to.
    for name, rows, note in (
            ('rocket.jpg', ppm_rows(subprocess.run(['djpeg', '-ppm', os.path.join(DATA, 'photos', 'rocket.jpg')],
                                                   check=True, stdout=subprocess.PIPE).stdout),
             'photo, baseline JPEG 4:2:0; expected picture is libjpeg-turbo 2.1.5 decoding (djpeg, its default '
             'settings)'),
            ('chelsea.png', decoded(open(os.path.join(DATA, 'photos', 'chelsea-rgb24.bmp'), 'rb').read()),
             'photo, 8-bit RGB PNG; expected picture is photos/chelsea-rgb24.bmp')):
        lines.append('photos/%s\t%d\t%d\tdecode %dx%d\t%s\t%s'
                     % (name, len(rows[0]), len(rows), len(rows[0]), len(rows), checksum(rows), note))
    open(os.path.join(HERE, 'manifest.tsv'), 'w').write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    sys.exit(main())
