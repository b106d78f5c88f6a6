#!/usr/bin/env bash
# Times making the ring set's 33 odd squares (n x n for n = 1, 3 ... 65) from the same decoded 12 MP photo and a
# 1 MP version of it, with Quoddle's BuildRingSet and with other image libraries, every one single-threaded, and
# prints one table of medians with each library's time as a multiple of ours. Not part of CI: it installs what it
# needs with apt-get and takes a few minutes.
#
# Usage: bench/peers.sh [RUNS]        RUNS timed runs of all 33 squares per library and picture (default 5)
#
# Then the end-to-end table of bench/peers/end_to_end.sh (file to ring file for each format, against the plug-in's
# decode alone and the format's reference decoder, with peak memory), with the same RUNS.
#
# What is timed: only the resizing. Quoddle (build/bin/ring_ppm), Pillow, OpenCV and libvips decode the PPM into
# memory once and time the 33 resizes inside the process. ImageMagick is timed as whole runs of one `convert`
# that maps the picture from its own pixel cache (MPC) and scales 33 clones of it, minus the median of the same
# run with the clones made but not scaled.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-5}

source scripts/packages.sh
scripts/deps.sh "${BUILD_PACKAGES[@]}" python3-pil python3-numpy python3-opencv imagemagick libvips-tools \
  libvips-dev libjpeg-turbo-progs gcc pkg-config
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target ring_ppm >/dev/null

export OMP_NUM_THREADS=1 VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1
PYTHON=/usr/bin/python3     # Debian's, which has the packages above, whatever python3 comes first on PATH
CONVERT=/usr/bin/convert
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

echo "Decoding the photo and building the helpers ..." >&2
djpeg -ppm tests/data/photos/retina-4000x3000.jpg >"$WORK/12mp.ppm"
"$PYTHON" - "$WORK/12mp.ppm" "$WORK/1mp.ppm" <<'EOF'
import sys
from PIL import Image
Image.open(sys.argv[1]).resize((1155, 866), Image.BOX).save(sys.argv[2])
EOF
gcc -O2 bench/peers/vips_ring.c -o "$WORK/vips_ring" $(pkg-config --cflags --libs vips)

median_of() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The median of a "median X ms ..." line.
reported_median() { awk '/^median/ { print $2 }'; }

wall_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))e-3 | awk '{ printf "%.3f\n", $1 }'
}

# ImageMagick: $1 picture, $2 the operator and its arguments with N standing for the edge (or "" for none).
magick_ms() {
  local picture=$1 operator=$2 args=() noop=() n run
  for n in $(seq 1 2 65); do
    args+=("(" +clone ${operator//N/$n} +delete ")")
    noop+=("(" +clone +delete ")")
  done
  local scaled plain
  scaled=$(for run in $(seq "$RUNS"); do wall_ms "$CONVERT" "$picture" "${args[@]}" null:; done | median_of)
  plain=$(for run in $(seq "$RUNS"); do wall_ms "$CONVERT" "$picture" "${noop[@]}" null:; done | median_of)
  awk -v a="$scaled" -v b="$plain" 'BEGIN { printf "%.3f\n", a - b }'
}

declare -A TIMES
for size in 1mp 12mp; do
  picture="$WORK/$size.ppm"
  echo "Timing $size ..." >&2
  "$CONVERT" "$picture" "$WORK/$size.mpc"
  TIMES[quoddle,$size]=$(build/bin/ring_ppm "$picture" "$RUNS" | reported_median)
  TIMES[pillow,$size]=$("$PYTHON" bench/peers/python_ring.py pillow "$picture" "$RUNS" | reported_median)
  TIMES[opencv,$size]=$("$PYTHON" bench/peers/python_ring.py opencv "$picture" "$RUNS" | reported_median)
  TIMES[scale,$size]=$(magick_ms "$WORK/$size.mpc" "-scale NxN!")
  TIMES[box,$size]=$(magick_ms "$WORK/$size.mpc" "-filter Box -resize NxN!")
  TIMES[vips,$size]=$("$WORK/vips_ring" "$picture" "$RUNS" | reported_median)
done

printf '\n33 squares 1x1 ... 65x65, median of %s runs, single-threaded (ms; x = multiple of Quoddle time)\n\n' "$RUNS"
printf '| %-36s | %10s | %8s | %10s | %8s |\n' "library and operation" "1 MP" "x" "12 MP" "x"
printf '|%s|%s|%s|%s|%s|\n' "--------------------------------------" "------------" "----------" "------------" \
  "----------"
row() {
  local key=$1 label=$2
  awk -v l="$label" -v a="${TIMES[$key,1mp]}" -v b="${TIMES[$key,12mp]}" -v qa="${TIMES[quoddle,1mp]}" \
    -v qb="${TIMES[quoddle,12mp]}" \
    'BEGIN { printf "| %-36s | %10.2f | %8.1f | %10.2f | %8.1f |\n", l, a, a / qa, b, b / qb }'
}
row quoddle "Quoddle BuildRingSet"
row pillow "Pillow resize BOX"
row opencv "OpenCV resize INTER_AREA"
row scale "ImageMagick -scale"
row box "ImageMagick -filter Box -resize"
row vips "libvips shrink"

# The whole job: file to ring file for each format, against its decoders alone.
bench/peers/end_to_end.sh "$RUNS"
