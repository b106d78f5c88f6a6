#!/bin/sh
# Writes the HEIF and AVIF samples of this folder (see README.md): small PNG sources from the Python script
# below, encoded with heif-enc (libheif 1.15.1, x265 3.5, aom 3.6) and avifenc (libavif 0.11.1, aom 3.6).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
avif_dir=$(cd "$here/../avif" 2>/dev/null && pwd || (mkdir -p "$here/../avif" && cd "$here/../avif" && pwd))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 45 x 33 sources: a colour picture (gradients and a few hard edges), the same with alpha rising from 0 at the
# left to 255 at the right, its gray levels, and a 16-bit one for the 10- and 12-bit files.
python3 - "$work" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
W, H = 45, 33

def colour(x, y):
    r = (x * 255) // (W - 1)
    g = (y * 255) // (H - 1)
    b = 255 - (x * 3 + y * 5) % 256
    if 10 <= x < 20 and 8 <= y < 18:
        r, g, b = 250, 20, 30
    if (x // 4 + y // 4) % 5 == 0 and x > 25:
        r, g, b = 20, 30, 200
    return r, g, b

def png(path, kind, bits, rows):
    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff)
    raw = b''.join(b'\0' + row for row in rows)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, bits, kind, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

png(out + '/colour.png', 2, 8, [bytes(v for x in range(W) for v in colour(x, y)) for y in range(H)])
png(out + '/alpha.png', 6, 8, [bytes(v for x in range(W) for v in colour(x, y) + ((x * 255) // (W - 1),))
                               for y in range(H)])
png(out + '/gray.png', 0, 8, [bytes((77 * r + 150 * g + 29 * b) >> 8 for x in range(W) for r, g, b in [colour(x, y)])
                              for y in range(H)])
# 16 bits a sample, with detail below the top 8 bits so that 10- and 12-bit files differ from 8-bit ones.
png(out + '/deep.png', 2, 16, [b''.join(struct.pack('>H', (v * 257 + (x * 37 + y * 91) % 257) & 0xffff)
                                        for x in range(W) for v in colour(x, y)) for y in range(H)])
PY

heif-enc -q 50 -o "$here/lossy.heic" "$work/colour.png"
heif-enc -L -p chroma=444 --matrix_coefficients=0 -o "$here/lossless.heic" "$work/colour.png"
heif-enc -q 60 -o "$here/alpha.heic" "$work/alpha.png"
heif-enc -q 60 -b 10 -o "$here/10bit.heic" "$work/deep.png"
heif-enc -q 60 -o "$here/gray.heic" "$work/gray.png"
# heif-enc writes no irot, imir or clap: a quarter turn anticlockwise, then imir axis 0, added to the lossy file.
python3 "$here/add_transforms.py" "$here/lossy.heic" "$here/rotated-mirrored.heic" irot=1 imir=0
# A clean aperture of 31 x 21, then a quarter turn: libheif crops and turns this one itself.
python3 "$here/add_transforms.py" "$here/lossy.heic" "$here/cropped-rotated.heic" clap=31x21 irot=1

heif-enc -q 50 -o "$avif_dir/lossy.avif" "$work/colour.png"
heif-enc -L -p chroma=444 --matrix_coefficients=0 -o "$avif_dir/lossless.avif" "$work/colour.png"
heif-enc -q 60 -o "$avif_dir/alpha.avif" "$work/alpha.png"
avifenc -s 8 -d 10 -o "$avif_dir/10bit.avif" "$work/deep.png" >/dev/null
avifenc -s 8 -d 12 -o "$avif_dir/12bit.avif" "$work/deep.png" >/dev/null
avifenc -s 8 -y 400 -o "$avif_dir/gray.avif" "$work/gray.png" >/dev/null
avifenc -s 8 --irot 1 --imir 0 -o "$avif_dir/rotated-mirrored.avif" "$work/colour.png" >/dev/null
# Two frames (avis); avifenc also stores the first as the primary still image.
avifenc -s 8 -o "$avif_dir/animated.avif" "$work/colour.png" "$work/alpha.png" >/dev/null
