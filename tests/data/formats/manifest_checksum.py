"""The checksum of manifest.tsv (see README.md), shared by the scripts that write samples and their rows."""


def over_white(c, a):
    return (c * a + 255 * (255 - a) + 127) // 255


def checksum(rows):
    """FNV-1a 64 of the picture over white: rows top to bottom, each pixel red, green, blue."""
    h = 0xcbf29ce484222325
    for row in rows:
        for r, g, b, a in row:
            for c in (r, g, b):
                h ^= over_white(c, a)
                h = (h * 0x100000001b3) & 0xffffffffffffffff
    return '%016x' % h
