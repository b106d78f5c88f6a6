#!/usr/bin/python3
"""Writes the small JPEG XL samples of this folder and their rows of ../manifest.tsv.

Needs Debian 12's libjxl-tools 0.7 (cjxl, djxl) and libjpeg-turbo-progs (cjpeg): the source pictures are PNG files
written here byte by byte (an animated one too) and a JPEG with an EXIF orientation, cjxl encodes them, and the expected picture of each sample goes into the
manifest as a checksum (see ../README.md). For the lossless samples it is the source picture; for the lossy ones,
whose pixels only a decoder knows, it is djxl's 8-bit PNG, read back here. Running the script again rewrites the
same files (cjxl is deterministic).
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from manifest_checksum import checksum  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MANIFEST = os.path.join(os.path.dirname(HERE), 'manifest.tsv')
WIDTH, HEIGHT = 40, 24


def smooth(width, height, seed=0):
    """An RGB picture of gentle gradients and two hard edges, as rows of (r, g, b, 255): small when lossy."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            r = (x * 255 // (width - 1) + seed * 40) & 255
            g = y * 255 // (height - 1)
            b = 200 if (x // 10 + y // 8) % 2 else 60
            row.append((r, g, b, 255))
        rows.append(row)
    return rows


def with_alpha(rows):
    """Alpha from 0 at the left to 255 at the right, colour kept under alpha 0."""
    width = len(rows[0])
    return [[(r, g, b, x * 255 // (width - 1)) for x, (r, g, b, _) in enumerate(row)] for row in rows]


def gray(rows, alpha=False):
    out = []
    for y, row in enumerate(rows):
        out.append([((r * 3 + g * 6 + b) // 10,) * 3 + ((y * 255 // (len(rows) - 1)) if alpha else 255,)
                    for r, g, b, _ in row])
    return out


# ---------------------------------------------------------------- PNG, written and read

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


def png_data(rows, colour_type, depth=8):
    """IDAT payload: filter 0 on every row. rows hold samples already in the colour type's order."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for sample in row:
            raw += struct.pack('>H', sample) if depth == 16 else bytes((sample,))
    return zlib.compress(bytes(raw), 9)


def samples(rows, colour_type):
    if colour_type == 0:
        return [[p[0] for p in row] for row in rows]
    if colour_type == 4:
        return [[v for p in row for v in (p[0], p[3])] for row in rows]
    if colour_type == 2:
        return [[v for p in row for v in p[:3]] for row in rows]
    return [[v for p in row for v in p] for row in rows]


def write_png(path, frames, colour_type, depth=8):
    """A PNG of one picture, or an APNG whose frames (all full size, 100 ms) are the list's pictures."""
    height, width = len(frames[0]), len(frames[0][0]) // {0: 1, 4: 2, 2: 3, 6: 4}[colour_type]
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour_type, 0, 0, 0))
    if len(frames) > 1:
        out += chunk(b'acTL', struct.pack('>II', len(frames), 0))
    sequence = 0
    for index, frame in enumerate(frames):
        if len(frames) > 1:
            out += chunk(b'fcTL', struct.pack('>IIIIIHHBB', sequence, width, height, 0, 0, 1, 10, 0, 0))
            sequence += 1
        data = png_data(frame, colour_type, depth)
        if index == 0:
            out += chunk(b'IDAT', data)
        else:
            out += chunk(b'fdAT', struct.pack('>I', sequence) + data)
            sequence += 1
    out += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(out)


def read_png(path):
    """The first picture of an 8-bit gray, gray-alpha, RGB or RGBA PNG that is not interlaced, as (r, g, b, a)."""
    data = open(path, 'rb').read()
    at, idat, header = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    assert depth in (8, 16) and interlace == 0, (path, header)
    size = depth // 8  # bytes a sample; of a 16-bit one the high byte is kept
    channels = {0: 1, 4: 2, 2: 3, 6: 4}[colour_type] * size
    raw, stride, rows, previous = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = previous[i], previous[i - channels] if i >= channels else 0
            predictor = [0, a, b, (a + b) // 2, 0][kind]
            if kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else b if pb <= pc else c
            line[i] = (line[i] + predictor) & 255
        pixels = [tuple(line[x * channels:(x + 1) * channels:size]) for x in range(width)]
        rows.append([{1: lambda p: (p[0],) * 3 + (255,), 2: lambda p: (p[0],) * 3 + (p[1],),
                      3: lambda p: p + (255,), 4: lambda p: p}[channels // size](p) for p in pixels])
        previous = line
    return rows


def write_oriented_jpeg(path, rows, orientation):
    """A JPEG of the picture (cjpeg, quality 90) with an EXIF block whose Orientation is `orientation`."""
    ppm = path + '.ppm'
    with open(ppm, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (len(rows[0]), len(rows)) + bytes(c for row in rows for p in row for c in p[:3]))
    jpeg = subprocess.run(['cjpeg', '-quality', '90', ppm], check=True, capture_output=True).stdout
    # A little-endian TIFF header and one IFD entry: Orientation (0x0112), SHORT, 1 value.
    tiff = b'II*\x00' + struct.pack('<IH', 8, 1) + struct.pack('<HHIHH', 0x0112, 3, 1, orientation, 0) + b'\0' * 4
    exif = b'Exif\x00\x00' + tiff
    with open(path, 'wb') as f:
        f.write(jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(exif) + 2) + exif + jpeg[2:])


# ---------------------------------------------------------------- the samples

def ramp(bits):
    """64 pixels wide at `bits` bits: red runs through every value, green backwards, blue in steps of 7."""
    top = (1 << bits) - 1
    return [[(v, top - v, v * 7 % (top + 1)) for v in (y * 64 + x for x in range(64))] for y in range((top + 1) // 64)]


def deep_png(path, bits):
    """A 16-bit PNG of ramp(bits), samples v * 65535 / (2^bits - 1) rounded, from which cjxl keeps the `bits` bits
    they came from; and the picture the reader gives: the high byte of those 16-bit samples, as libjxl gives them
    back for a lossless file."""
    top = (1 << bits) - 1
    wide = [[tuple((c * 65535 + top // 2) // top for c in p) for p in row] for row in ramp(bits)]
    write_png(path, [[[c for p in row for c in p] for row in wide]], 2, 16)
    return [[tuple(c >> 8 for c in p) + (255,) for p in row] for row in wide]


def main():
    tmp = tempfile.mkdtemp()
    base = smooth(WIDTH, HEIGHT)
    sources = {
        'rgb.png': ([samples(base, 2)], 2, base),
        'rgba.png': ([samples(with_alpha(base), 6)], 6, with_alpha(base)),
        'gray.png': ([samples(gray(base), 0)], 0, gray(base)),
        'gray-alpha.png': ([samples(gray(base, True), 4)], 4, gray(base, True)),
        'animated.png': ([samples(base, 2), samples(smooth(WIDTH, HEIGHT, 3), 2)], 2, base),
    }
    for name, (frames, colour_type, _) in sources.items():
        write_png(os.path.join(tmp, name), frames, colour_type)
    write_oriented_jpeg(os.path.join(tmp, 'oriented.jpg'), base, 6)
    deep10 = deep_png(os.path.join(tmp, 'deep10.png'), 10)
    deep12 = deep_png(os.path.join(tmp, 'deep12.png'), 12)

    samples_made = [
        # file, source, cjxl options, note, expected picture (None: djxl's decoding)
        ('lossless.jxl', 'rgb.png', ['-d', '0'], 'lossless RGB (cjxl -d 0)', base),
        ('lossy.jxl', 'rgb.png', ['-d', '1'], 'lossy RGB, XYB (cjxl -d 1); expected picture is djxl 0.7 decoding',
         None),
        ('alpha.jxl', 'rgba.png', ['-d', '0'], 'lossless RGBA, alpha 0 ... 255 (cjxl -d 0)', with_alpha(base)),
        ('alpha-premultiplied.jxl', 'rgba.png', ['-d', '0', '--premultiply=1'],
         'RGBA stored premultiplied (cjxl -d 0 --premultiply=1); expected picture is djxl 0.7 decoding', None),
        ('lossy-alpha.jxl', 'rgba.png', ['-d', '1'],
         'lossy RGB with alpha (cjxl -d 1); expected picture is djxl 0.7 decoding', None),
        ('gray.jxl', 'gray.png', ['-d', '0'], 'lossless 8-bit gray (cjxl -d 0)', gray(base)),
        ('gray-alpha.jxl', 'gray-alpha.png', ['-d', '0'], 'lossless gray with alpha (cjxl -d 0)', gray(base, True)),
        ('deep10.jxl', 'deep10.png', ['-d', '0', '--override_bitdepth=10'],
         '64x16 lossless 10-bit RGB, every value of red; 8 bits as the high byte of round(v * 65535 / 1023)', deep10),
        ('deep12.jxl', 'deep12.png', ['-d', '0', '--override_bitdepth=12'],
         '64x64 lossless 12-bit RGB, every value of red; 8 bits as the high byte of round(v * 65535 / 4095)', deep12),
        ('deep10-lossy.jxl', 'deep10.png', ['-d', '1', '--override_bitdepth=10'],
         'lossy 10-bit RGB (cjxl -d 1); expected picture is djxl 0.7 decoding to 16 bits, high bytes', None),
        ('animated.jxl', 'animated.png', ['-d', '0'], 'two lossless frames from an APNG; the first one is the picture',
         base),
        ('oriented.jxl', 'oriented.jpg', [],
         'a JPEG with EXIF Orientation 6 recompressed losslessly (cjxl): the header says 6; expected picture is djxl '
         '0.7 decoding, turned', None),
        ('container.jxl', 'rgb.png', ['-d', '0', '--container=1'], 'lossless RGB in the box container', base),
    ]
    rows = []
    for name, source, options, note, expected in samples_made:
        out = os.path.join(HERE, name)
        subprocess.run(['cjxl', os.path.join(tmp, source), out, '--quiet', *options], check=True)
        if expected is None:
            png = os.path.join(tmp, name + '.png')
            # djxl 0.7 writes a sound PNG of a deeper file only when asked for 16 bits.
            deep = name.startswith('deep')
            subprocess.run(['djxl', out, png, '--bits_per_sample=%d' % (16 if deep else 8), '--quiet'], check=True)
            expected = read_png(png)
        height, width = len(expected), len(expected[0])
        rows.append('\t'.join(['formats/jxl/' + name, str(width), str(height), 'decode %dx%d' % (width, height),
                               checksum(expected), note]))
    kept = [line for line in open(MANIFEST).read().splitlines() if not line.startswith('formats/jxl/')]
    with open(MANIFEST, 'w') as f:
        f.write('\n'.join(kept + rows) + '\n')
    print('\n'.join(rows))


if __name__ == '__main__':
    sys.exit(main())
