#!/usr/bin/env bash
# Writes the colour-managed test pictures of this folder, once, with the formats' own tools; the pictures are
# committed, so the tests never run an encoder. Needs liblcms2-dev, libjpeg-turbo-progs, libtiff-tools,
# liblcms2-utils, webp, libheif-examples, libavif-bin, libjxl-tools, icc-profiles-free and python3.
#
# Every picture holds the same samples, rocket.jpg at a quarter of its size, labelled with a colour description
# other than sRGB; the test (tests/colour/colour_pictures_test.cpp) converts the samples as stored with Little CMS
# and compares the ring sets.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Display P3: the P3 primaries, D65 white and the sRGB tone curve, as a matrix-and-curves profile.
cat > "$work/p3.c" <<'C'
#include <lcms2.h>
int main(void) {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(NULL, 4, srgb);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &p3, curves);
  cmsMLU* description = cmsMLUalloc(NULL, 1);
  cmsMLUsetASCII(description, "en", "US", "Display P3 (Quoddle tests)");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  return cmsSaveProfileToFile(profile, "display-p3.icc") ? 0 : 1;
}
C
cc "$work/p3.c" -o "$work/p3" -llcms2
"$work/p3"
cp /usr/share/color/icc/compatibleWithAdobeRGB1998.icc adobe-rgb.icc

djpeg -scale 1/4 -ppm ../photos/rocket.jpg > "$work/rocket.ppm"
cjpeg -quality 92 -icc adobe-rgb.icc "$work/rocket.ppm" > adobe-rgb.jpg
cjpeg -quality 92 -icc display-p3.icc "$work/rocket.ppm" > display-p3.jpg
cjpeg -quality 92 -grayscale -icc /usr/share/color/icc/Gray.icc "$work/rocket.ppm" > gray-profile.jpg

# TIFF: tificc converts an untagged copy from sRGB into Adobe RGB and embeds the profile (-e).
/usr/bin/python3 - "$work/rocket.ppm" "$work/rocket.tif" <<'PY'
import sys
from PIL import Image
Image.open(sys.argv[1]).save(sys.argv[2])
PY
tificc -t1 -b -oadobe-rgb.icc -e "$work/rocket.tif" adobe-rgb.tif 2> /dev/null  # its banner

# WebP: cwebp copies the JPEG's profile into an ICCP chunk.
cwebp -quiet -q 92 -metadata icc adobe-rgb.jpg -o adobe-rgb.webp

# AVIF: Display P3 by code points alone (primaries 12, sRGB transfer), from a PNG without a profile. (heif-enc
# 1.15 writes no nclx colour box into a HEIF file; heif.spi reads both through the same libheif calls.)
/usr/bin/python3 - "$work/rocket.ppm" "$work/rocket.png" <<'PY'
import sys
from PIL import Image
Image.open(sys.argv[1]).save(sys.argv[2])
PY
avifenc --min 8 --max 16 --cicp 12/13/6 -r full "$work/rocket.png" display-p3-nclx.avif > /dev/null

# JPEG XL in a wide gamut: losslessly from a PNG with the Display P3 profile, which cjxl keeps as its colour
# encoding.
/usr/bin/python3 - "$work/rocket.ppm" "$work/rocket-p3.png" <<'PY'
import sys
from PIL import Image
Image.open(sys.argv[1]).save(sys.argv[2], icc_profile=open("display-p3.icc", "rb").read())
PY
cjxl "$work/rocket-p3.png" display-p3.jxl -d 0 --quiet

# PNG with gAMA 1 / 1.8 and the Adobe RGB chromaticities in cHRM, and no other colour chunk.
/usr/bin/python3 - "$work/rocket.ppm" gamma-chromaticities.png <<'PY'
import struct, sys, zlib
from PIL import Image
picture = Image.open(sys.argv[1]).convert("RGB")
width, height = picture.size
raw = picture.tobytes()
rows = b"".join(b"\0" + raw[y * width * 3:(y + 1) * width * 3] for y in range(height))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
chromaticities = struct.pack(">8I", 31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000)
with open(sys.argv[2], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"gAMA", struct.pack(">I", 55556)) +
              chunk(b"cHRM", chromaticities) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
PY

# CMYK: a printer's profile made here with Little CMS (inks to CIELab through a lattice: dot gain, inks that are
# not pure, a black that is not quite black), the samples separated from rocket.ppm plainly (gray component
# replaced by black), saved by Pillow as an Adobe CMYK JPEG (inverted inks) with the profile, and the picture its
# decoded inks make when Little CMS converts them into sRGB (relative colorimetric, black point compensation),
# through Pillow's ImageCms, saved as a PNG.
cat > "$work/cmyk.c" <<'C'
#include <lcms2.h>
#include <math.h>
static double Ink(double v) { return pow(v, 0.8); }  /* dot gain: mid tones print darker */
static cmsInt32Number Sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  double c = Ink(in[0] / 65535.0), m = Ink(in[1] / 65535.0), y = Ink(in[2] / 65535.0), k = Ink(in[3] / 65535.0);
  double paper = 0.92, black = 1 - 0.93 * k;
  double r = paper * (1 - 0.95 * c) * (1 - 0.08 * m) * (1 - 0.02 * y) * black;
  double g = paper * (1 - 0.25 * c) * (1 - 0.92 * m) * (1 - 0.06 * y) * black;
  double b = paper * (1 - 0.05 * c) * (1 - 0.30 * m) * (1 - 0.90 * y) * black;
  cmsCIEXYZ xyz = {0.4360747 * r + 0.3850649 * g + 0.1430804 * b, 0.2225045 * r + 0.7168786 * g + 0.0606169 * b,
                   0.0139322 * r + 0.0971045 * g + 0.7141733 * b};
  cmsCIELab lab;
  cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
  cmsFloat2LabEncoded(out, &lab);
  (void)cargo;
  return 1;
}
int main(void) {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(NULL);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* toLab = cmsPipelineAlloc(NULL, 4, 3);
  cmsStage* lattice = cmsStageAllocCLut16bit(NULL, 9, 4, 3, NULL);
  cmsStageSampleCLut16bit(lattice, Sample, NULL, 0);
  cmsPipelineInsertStage(toLab, cmsAT_END, cmsStageAllocToneCurves(NULL, 4, NULL));  /* the A curves, as */
  cmsPipelineInsertStage(toLab, cmsAT_END, lattice);                                 /* lutAtoBType has them */
  cmsPipelineInsertStage(toLab, cmsAT_END, cmsStageAllocToneCurves(NULL, 3, NULL));
  cmsWriteTag(profile, cmsSigAToB0Tag, toLab);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU* description = cmsMLUalloc(NULL, 1);
  cmsMLUsetASCII(description, "en", "US", "CMYK printer (Quoddle tests)");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  return cmsSaveProfileToFile(profile, "cmyk.icc") ? 0 : 1;
}
C
cc "$work/cmyk.c" -o "$work/cmyk" -llcms2 -lm
(cd "$work" && ./cmyk)
/usr/bin/python3 - "$work/rocket.ppm" "$work/cmyk.icc" <<'PY'
import sys
from PIL import Image, ImageCms
rgb = Image.open(sys.argv[1]).convert("RGB")
inks = []
for r, g, b in rgb.getdata():
    c, m, y = 255 - r, 255 - g, 255 - b
    k = min(c, m, y)
    inks.append((c - k, m - k, y - k, k))
cmyk = Image.new("CMYK", rgb.size)
cmyk.putdata(inks)
cmyk.save("cmyk.jpg", quality=92, icc_profile=open(sys.argv[2], "rb").read())
decoded = Image.open("cmyk.jpg")
decoded.load()
srgb = ImageCms.profileToProfile(decoded, ImageCms.getOpenProfile(sys.argv[2]), ImageCms.createProfile("sRGB"),
                                 renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC, outputMode="RGB",
                                 flags=ImageCms.FLAGS["BLACKPOINTCOMPENSATION"])
srgb.save("cmyk-as-srgb.png")
PY
