#!/usr/bin/env python3
"""Copies a HEIF file written by heif-enc and gives its primary item transform properties (heif-enc has no option
for them): usage add_transforms.py IN OUT PROPERTY..., each PROPERTY one of irot=TURNS, imir=AXIS and
clap=WIDTHxHEIGHT (a clean aperture of those sides, centred). The boxes join the end of ipco, the primary item's
ipma entry lists them last (after its other properties, in the order given), and the sizes of meta,
iprp, ipco and ipma and every iloc offset into the file past meta (not those into idat) grow by what was added."""
import struct
import sys


def boxes(data, start, end):
    at = start
    while at < end:
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        assert size >= 8, 'only 32-bit box sizes are written here'
        yield kind, at, at + size
        at += size


def box(kind, payload):
    return struct.pack('>I4s', 8 + len(payload), kind) + payload


def rewrite_ipma(payload, item, first_new, count_new):
    version, flags = payload[0], int.from_bytes(payload[1:4], 'big')
    assert not flags & 1, 'only 7-bit property indices are written here'
    count = int.from_bytes(payload[4:8], 'big')
    id_bytes = 2 if version < 1 else 4
    out, at = bytearray(payload[:8]), 8
    for _ in range(count):
        entry_item = int.from_bytes(payload[at:at + id_bytes], 'big')
        n = payload[at + id_bytes]
        links = payload[at + id_bytes + 1:at + id_bytes + 1 + n]
        at += id_bytes + 1 + n
        if entry_item == item:
            links += bytes(0x80 | (first_new + i) for i in range(count_new))  # essential, as transforms must be
        out += entry_item.to_bytes(id_bytes, 'big') + bytes([len(links)]) + links
    return bytes(out)


def shift_iloc(payload, meta_end, delta):
    version = payload[0]
    offset_size, length_size = payload[4] >> 4, payload[4] & 15
    base_size, index_size = payload[5] >> 4, (payload[5] & 15 if version in (1, 2) else 0)
    out, at = bytearray(payload), 6
    count_bytes = 2 if version < 2 else 4
    count = int.from_bytes(payload[at:at + count_bytes], 'big')
    at += count_bytes

    def shift(pos, size):
        if size:
            value = int.from_bytes(out[pos:pos + size], 'big')
            if value >= meta_end:
                out[pos:pos + size] = (value + delta).to_bytes(size, 'big')

    for _ in range(count):
        at += 2 if version < 2 else 4
        method = 0
        if version in (1, 2):
            method = int.from_bytes(payload[at:at + 2], 'big') & 15
            at += 2
        at += 2  # data reference index
        in_file = method == 0  # method 1 counts from the start of idat, which stays the same
        base = int.from_bytes(payload[at:at + base_size], 'big') if base_size else 0
        if base_size and in_file:
            shift(at, base_size)
        at += base_size
        extents = int.from_bytes(payload[at:at + 2], 'big')
        at += 2
        for _ in range(extents):
            at += index_size
            if not base and in_file:
                shift(at, offset_size)
            at += offset_size + length_size
    return bytes(out)


def main():
    source, target = sys.argv[1], sys.argv[2]
    added = b''
    for spec in sys.argv[3:]:
        name, value = spec.split('=')
        if name == 'irot':
            added += box(b'irot', bytes([int(value) & 3]))
        elif name == 'imir':
            added += box(b'imir', bytes([int(value) & 1]))
        else:
            width, height = (int(v) for v in value.split('x'))
            # widthN, widthD, heightN, heightD, horizOffN, horizOffD, vertOffN, vertOffD: centred
            added += box(b'clap', struct.pack('>IIIIiIiI', width, 1, height, 1, 0, 1, 0, 1))
    data = open(source, 'rb').read()
    meta_kind, meta_start, meta_end = next(b for b in boxes(data, 0, len(data)) if b[0] == b'meta')
    children = list(boxes(data, meta_start + 12, meta_end))
    primary = next(struct.unpack('>H', data[s + 12:s + 14])[0] for k, s, e in children if k == b'pitm')
    kind, iprp_start, iprp_end = next(c for c in children if c[0] == b'iprp')
    parts = {k: (s, e) for k, s, e in boxes(data, iprp_start + 8, iprp_end)}
    ipco_start, ipco_end = parts[b'ipco']
    existing = len(list(boxes(data, ipco_start + 8, ipco_end)))
    ipco = box(b'ipco', data[ipco_start + 8:ipco_end] + added)
    ipma_start, ipma_end = parts[b'ipma']
    ipma = box(b'ipma', rewrite_ipma(data[ipma_start + 8:ipma_end], primary, existing + 1, len(sys.argv) - 3))
    iprp = box(b'iprp', ipco + ipma)
    delta = len(iprp) - (iprp_end - iprp_start)
    body = b''
    for k, s, e in children:
        if k == b'iprp':
            body += iprp
        elif k == b'iloc':
            body += box(b'iloc', shift_iloc(data[s + 8:e], meta_end, delta))
        else:
            body += data[s:e]
    meta = box(b'meta', data[meta_start + 8:meta_start + 12] + body)
    open(target, 'wb').write(data[:meta_start] + meta + data[meta_end:])


main()
