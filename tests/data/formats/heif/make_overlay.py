#!/usr/bin/env python3
"""Copies lossy.heic (a grid of one 64 x 64 tile, 45 x 33) with its grid turned into an overlay (iovl) of that one
tile at (0, 0), on a canvas of the sides given, white where the tile does not reach: usage make_overlay.py IN OUT
WIDTHxHEIGHT. The grid's data in idat becomes the overlay's (18 bytes where the grid's were 8); the item's type,
the sizes of meta and idat, the item's iloc length and the tile's iloc offset into mdat change to match. The ispe
stays 45 x 33, so a canvas of other sides makes a file whose overlay data disagrees with its header."""
import struct
import sys


def main(source, target, sides):
    width, height = (int(v) for v in sides.split('x'))
    data = bytearray(open(source, 'rb').read())
    overlay = struct.pack('>BB4HHHhh', 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, width, height, 0, 0)
    idat = data.index(b'idat') - 4
    assert struct.unpack('>I', data[idat:idat + 4])[0] == 16, 'a grid of 8 bytes in idat'
    grown = len(overlay) - 8
    data[idat:idat + 16] = struct.pack('>I4s', 8 + len(overlay), b'idat') + overlay
    meta = data.index(b'meta') - 4
    struct.pack_into('>I', data, meta, struct.unpack('>I', data[meta:meta + 4])[0] + grown)
    # iloc version 1, 4-byte offsets, lengths and base offsets: the tile (item 1, in mdat), then the grid (item 2)
    items = data.index(b'iloc') - 4 + 16
    tile_offset, grid_length = items + 12, items + 20 + 16
    struct.pack_into('>I', data, tile_offset, struct.unpack('>I', data[tile_offset:tile_offset + 4])[0] + grown)
    struct.pack_into('>I', data, grid_length, len(overlay))
    kind = data.index(b'grid')
    data[kind:kind + 4] = b'iovl'
    open(target, 'wb').write(data)


if __name__ == '__main__':
    main(*sys.argv[1:])
