#!/usr/bin/env bash
# The end-to-end table: file to ring file with `quoddle-cli ring`, for the 12 MP photo in each format the shipped
# plug-ins read, against the same plug-in's decode alone (build/bin/plugin_decode) and against the format's
# reference decoder writing its pixels nowhere, all in one hyperfine run per format; then the peak memory (RSS) of
# each, and the start-up row: the ring file of a tiny bitmap against djpeg on a tiny JPEG. Run by bench/peers.sh, or
# alone. Not part of CI: it installs what it needs with apt-get and takes a few minutes.
#
# Usage: bench/peers/end_to_end.sh [RUNS] [FORMAT...]     RUNS timed runs of each command (default 10); FORMAT any of
#                                                          jpeg png gif webp tiff heif avif jxl (default all)
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-10}
[ $# -gt 0 ] && shift
FORMATS=("$@")
[ ${#FORMATS[@]} -gt 0 ] || FORMATS=(jpeg png gif webp tiff heif avif jxl)

source scripts/packages.sh
scripts/deps.sh "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" libjpeg-turbo-progs netpbm webp libtiff-tools \
  libheif-examples libavif-bin libjxl-tools python3
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quoddle-cli plugin_decode >/dev/null

BIN=$PWD/build/bin
PHOTO=tests/data/photos/retina-4000x3000.jpg
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The photo in `format`, written into the work folder by the format's own encoder; prints its path. HEIF gets it at
# 6.75 MP, AVIF (4:2:0) at 3 MP and JPEG XL at 0.75 MP: their libraries hold the whole decoded picture, and the
# memory bound admits no more.
make_picture() {
  local format=$1 ppm=$WORK/photo.ppm file
  [ -f "$ppm" ] || djpeg -ppm -outfile "$ppm" "$PHOTO"
  [ -f "$WORK/photo-6mp.png" ] || pamscale -xsize 3000 -ysize 2250 "$ppm" 2>/dev/null | pnmtopng >"$WORK/photo-6mp.png"
  [ -f "$WORK/photo-3mp.png" ] || pamscale -xsize 2000 -ysize 1500 "$ppm" 2>/dev/null | pnmtopng >"$WORK/photo-3mp.png"
  [ -f "$WORK/photo-1mp.png" ] || pamscale -xsize 1000 -ysize 750 "$ppm" 2>/dev/null | pnmtopng >"$WORK/photo-1mp.png"
  case "$format" in
    jpeg) file=$PHOTO ;;
    png) file=$WORK/photo.png; pnmtopng "$ppm" >"$file" 2>/dev/null ;;
    gif) file=$WORK/photo.gif; pnmquant 256 "$ppm" 2>/dev/null | ppmtogif >"$file" 2>/dev/null ;;
    webp) file=$WORK/photo.webp; cwebp -quiet -q 90 "$PHOTO" -o "$file" ;;
    tiff) file=$WORK/photo.tif; pnmtotiff -lzw "$ppm" >"$file" 2>/dev/null ;;
    heif) file=$WORK/photo.heic; heif-enc -q 80 -o "$file" "$WORK/photo-6mp.png" >/dev/null ;;
    avif) file=$WORK/photo.avif; avifenc -s 8 -j 2 -y 420 "$WORK/photo-3mp.png" "$file" >/dev/null ;;
    jxl) file=$WORK/photo.jxl; cjxl --quiet "$WORK/photo-1mp.png" "$file" 2>/dev/null ;;
  esac
  echo "$file"
}

# The reference decoder's command for `file` of `format`, its pixels written nowhere (or to a file the format's
# tool cannot be kept from writing, in its cheapest form).
reference() {
  local format=$1 file=$2
  case "$format" in
    jpeg) echo "djpeg -ppm -outfile /dev/null $file" ;;
    png) echo "pngtopnm $file" ;;
    gif) echo "giftopnm $file" ;;
    webp) echo "dwebp -quiet -ppm $file -o /dev/null" ;;
    tiff) echo "tifftopnm -quiet $file" ;;
    heif) echo "heif-convert -q 90 $file $WORK/reference.y4m" ;;
    avif) echo "avifdec -j 1 $file $WORK/reference.y4m" ;;
    jxl) echo "djxl $file $WORK/reference.ppm --num_threads=0" ;;
  esac
}

plugin_of() { echo "$BIN/SusiePlugin/$1.spi"; }

# Peak resident memory of one run of the command, in MiB.
peak_mib() {
  python3 - "$@" <<'EOF'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print("%.1f" % (resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024))
EOF
}

# The medians (ms) of the commands of one hyperfine run, one a line, in order.
medians() {
  hyperfine -N --warmup 2 --runs "$RUNS" --export-json "$WORK/times.json" "$@" >/dev/null 2>&1
  python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]: print("%.1f" % (r["median"] * 1000))' "$WORK/times.json"
}

# The fastest run (ms) of each command of the last hyperfine run, one a line, in order. On a shared virtual machine
# whose two processors are sometimes slowed by each other, the median moves between runs of the script; the fastest
# run shows what the work itself costs.
fastest() {
  python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]: print("%.1f" % (r["min"] * 1000))' "$WORK/times.json"
}

echo "end to end: $RUNS runs each, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
printf '\nThe photo (12 MP; HEIF 6.75 MP, AVIF 3 MP, JPEG XL 0.75 MP), file to ring file (quoddle-cli ring) against the plug-in decode alone and the reference decoder\n'
printf '(median ms of %s runs in one hyperfine run a format; peak RSS in MiB)\n\n' "$RUNS"
printf '| %-6s | %7s | %9s | %6s | %-40s | %9s | %6s | %8s | %8s | %8s |\n' format ring "plug-in" "x" \
  "reference decoder" "reference" "x" "RSS ring" "plug-in" "ref."
printf '|%s|\n' "--------|---------|-----------|--------|------------------------------------------|-----------|--------|----------|----------|----------"
best=()
for format in "${FORMATS[@]}"; do
  file=$(make_picture "$format")
  ring="$BIN/quoddle-cli ring $file -o $WORK/out.rin"
  decode="$BIN/plugin_decode $(plugin_of "$format") $file"
  ref=$(reference "$format" "$file")
  if ! $ring >/dev/null 2>&1 || ! $decode >/dev/null 2>&1; then
    echo "| $format | (quoddle-cli or the plug-in refused the file: $($ring 2>&1 | tail -n 1)) |"
    continue
  fi
  mapfile -t t < <(medians "$ring" "$decode" "$ref")
  mapfile -t b < <(fastest)
  best+=("$(awk -v f="$format" -v r="${b[0]}" -v d="${b[1]}" -v e="${b[2]}" \
    'BEGIN { printf "| %-6s | %7.1f | %9.1f | %6.2f | %9.1f | %6.2f |", f, r, d, r / d, e, r / e }')")
  # shellcheck disable=SC2086
  read -r m_ring m_decode m_ref < <(echo "$(peak_mib $ring) $(peak_mib $decode) $(peak_mib $ref)")
  awk -v f="$format" -v r="${t[0]}" -v d="${t[1]}" -v e="${t[2]}" -v n="${ref%% *}" -v a="$m_ring" -v b="$m_decode" \
    -v c="$m_ref" 'BEGIN { printf "| %-6s | %7.1f | %9.1f | %6.2f | %-40s | %9.1f | %6.2f | %8s | %8s | %8s |\n",
      f, r, d, r / d, n, e, r / e, a, b, c }'
done

printf '\nThe fastest run of each command in the same hyperfine runs (ms)\n\n'
printf '| %-6s | %7s | %9s | %6s | %9s | %6s |\n' format ring "plug-in" "x" reference "x"
printf '|%s|\n' "--------|---------|-----------|--------|-----------|--------"
printf '%s\n' "${best[@]}"

# Start-up: a 4 x 4 bitmap against a 4 x 4 JPEG.
ppmmake rgb:80/a0/c0 4 4 >"$WORK/tiny.ppm"
ppmtobmp "$WORK/tiny.ppm" >"$WORK/tiny.bmp" 2>/dev/null
cjpeg "$WORK/tiny.ppm" >"$WORK/tiny.jpg"
mapfile -t t < <(medians "$BIN/quoddle-cli ring $WORK/tiny.bmp -o $WORK/tiny.rin" "djpeg -ppm -outfile /dev/null $WORK/tiny.jpg")
printf '\nStart-up, %s plug-ins installed: quoddle-cli ring on a 4 x 4 bitmap %s ms, djpeg on a 4 x 4 JPEG %s ms (x %s)\n' \
  "$(find "$BIN/SusiePlugin" -maxdepth 1 -name '*.spi' | wc -l)" "${t[0]}" "${t[1]}" \
  "$(awk -v a="${t[0]}" -v b="${t[1]}" 'BEGIN { printf "%.2f", a / b }')"
