#!/usr/bin/python3
"""What libjxl holds while it decodes a picture as the JPEG XL plug-in decodes it, in bytes a pixel.

The plug-in refuses a picture whose libjxl buffers would pass the memory bound, charging 16 bytes a pixel for each
colour channel and extra channel (plugins/jxl/jxl_plugin.cpp). This measures what that charge stands on: pictures
of 1 and 4 million pixels in each coding, written by cjxl, decoded by libjxl in a fresh process the way the plug-in
does it (basic information, orientation kept, 8-bit samples through the image-out callback, no parallel runner,
first frame only), with nothing of the picture's size kept outside libjxl. Reported: the growth of the peak
address space (VmPeak, what the plug-ins' address-space tests limit) and of the peak resident set (VmHWM) over the
decode, in MiB, and the address space a pixel between the two sizes.

Not a test: run `bench/jxl_memory.py` by hand (it needs cjxl, from Debian's libjxl-tools, and takes a minute).
"""
import ctypes
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'data', 'formats', 'jxl'))
from make_samples import write_png  # noqa: E402

JXL_DEC_BASIC_INFO, JXL_DEC_FULL_IMAGE, JXL_DEC_NEED_IMAGE_OUT_BUFFER = 0x40, 0x1000, 5


class PixelFormat(ctypes.Structure):
    _fields_ = [('num_channels', ctypes.c_uint32), ('data_type', ctypes.c_int), ('endianness', ctypes.c_int),
                ('align', ctypes.c_size_t)]


def status(key):
    for line in open('/proc/self/status'):
        if line.startswith(key + ':'):
            return int(line.split()[1])
    return 0


def decode(path, channels):
    """Runs in the child: decodes `path` and prints the growth of VmPeak and VmHWM in KiB."""
    jxl = ctypes.CDLL('libjxl.so.0.7')
    jxl.JxlDecoderCreate.restype = ctypes.c_void_p
    data = open(path, 'rb').read()
    callback_type = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t, ctypes.c_size_t,
                                     ctypes.c_void_p)
    callback = callback_type(lambda *_: None)
    open('/proc/self/clear_refs', 'w').write('5')
    size, resident = status('VmSize'), status('VmRSS')
    decoder = ctypes.c_void_p(jxl.JxlDecoderCreate(None))
    jxl.JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE)
    jxl.JxlDecoderSetKeepOrientation(decoder, 1)
    jxl.JxlDecoderSetUnpremultiplyAlpha(decoder, 1)
    jxl.JxlDecoderSetInput(decoder, data, ctypes.c_size_t(len(data)))
    jxl.JxlDecoderCloseInput(decoder)
    pixel_format = PixelFormat(channels, 2, 0, 0)  # JXL_TYPE_UINT8, native endianness
    while True:
        event = jxl.JxlDecoderProcessInput(decoder)
        if event == JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            jxl.JxlDecoderSetImageOutCallback(decoder, ctypes.byref(pixel_format), callback, None)
        elif event != JXL_DEC_BASIC_INFO:
            break
    print(status('VmPeak') - size, status('VmHWM') - resident, event == JXL_DEC_FULL_IMAGE)


def picture(path, side, channels, frames=1):
    """A side x side PNG (an APNG of `frames` frames) of gradients with fine detail, so that no coding is trivial."""
    def frame(f):
        rows = []
        for y in range(side):
            row = []
            for x in range(side):
                row.extend(((x * 255 // side + f * 50) & 255, y * 255 // side, (x * y >> 5) & 255, (x + y) & 255)[
                    :channels] if channels != 1 else ((x * 7 + y * 3 + (x * y) % 31 + f * 9) & 255,))
            rows.append(row)
        return rows
    write_png(path, [frame(f) for f in range(frames)], {1: 0, 3: 2, 4: 6}[channels])


CODINGS = [
    # name, channels, frames, cjxl options
    ('lossy RGB (DCT)', 3, 1, ['-d', '1', '-e', '3']),
    ('lossy RGB (modular)', 3, 1, ['-d', '1', '-e', '3', '-m', '1']),
    ('lossless RGB', 3, 1, ['-d', '0', '-e', '1']),
    ('lossy gray', 1, 1, ['-d', '1', '-e', '3']),
    ('lossless gray', 1, 1, ['-d', '0', '-e', '1']),
    ('lossy RGBA', 4, 1, ['-d', '1', '-e', '3']),
    ('lossless RGBA', 4, 1, ['-d', '0', '-e', '1']),
    ('lossy RGB animation', 3, 2, ['-d', '1', '-e', '3']),
    ('lossless RGB animation', 3, 2, ['-d', '0', '-e', '1']),
]


def main():
    if len(sys.argv) == 4 and sys.argv[1] == '--child':
        return decode(sys.argv[2], int(sys.argv[3]))
    work = tempfile.mkdtemp()
    print('%-24s %22s %22s %10s' % ('coding', '1 Mpx: VmPeak/VmHWM', '4 Mpx: VmPeak/VmHWM', 'bytes/px'))
    for name, channels, frames, options in CODINGS:
        measured = []
        for side in (1024, 2048):
            png, jxl = os.path.join(work, 'in.png'), os.path.join(work, 'out.jxl')
            picture(png, side, channels, frames)
            subprocess.run(['cjxl', png, jxl, '--quiet', *options], check=True, stderr=subprocess.DEVNULL)
            out = subprocess.run([sys.executable, __file__, '--child', jxl, str(channels)], check=True,
                                 capture_output=True, text=True).stdout.split()
            measured.append((int(out[0]) / 1024, int(out[1]) / 1024))
        per_pixel = (measured[1][0] - measured[0][0]) * (1 << 20) / (3 * side * side / 4)
        print('%-24s %10.1f /%6.1f MiB %10.1f /%6.1f MiB %10.1f' % (name, *measured[0], *measured[1], per_pixel))


if __name__ == '__main__':
    sys.exit(main())
