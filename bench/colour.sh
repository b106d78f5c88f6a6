#!/usr/bin/env bash
# The cost of converting a picture's colours: `quoddle-cli ring` on the 12 MP photo labelled Adobe RGB (its JPEG with
# the Adobe RGB profile spliced in as an APP2 segment, the samples unchanged) against the same file with
# --ignore-color-profile, in one hyperfine run. Needs hyperfine and a build (scripts/build.sh).
#
#   bench/colour.sh [RUNS]    RUNS of each (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - tests/data/photos/retina-4000x3000.jpg tests/data/colour/adobe-rgb.icc "$work/adobe-rgb.jpg" <<'PY'
import struct, sys
photo, profile = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
piece = b"ICC_PROFILE\0\x01\x01" + profile
segment = b"\xff\xe2" + struct.pack(">H", len(piece) + 2) + piece
open(sys.argv[3], "wb").write(photo[:2] + segment + photo[2:])
PY
hyperfine -N -w 3 -r "$runs" \
  "build/bin/quoddle-cli ring $work/adobe-rgb.jpg -o $work/converted.rin" \
  "build/bin/quoddle-cli ring --ignore-color-profile $work/adobe-rgb.jpg -o $work/stored.rin"
