#!/usr/bin/env bash
# The photos people take, opened as people open them: each kind made by the format's own encoder from a real photo
# (tests/data/photos/retina-4000x3000.jpg, 12 MP) scaled to the kind's size, then read by `quoddle-cli ring` and by
# the plug-in alone (build/bin/plugin_decode), against the format's reference decoder writing a PNG (heif-convert,
# avifdec -j 1, djxl, dwebp), `vips avg` and, for JPEG XL, djxl writing nothing. Prints one markdown table: the
# median time of each (hyperfine), the peak memory (for quoddle-cli the PSS of it and every process under it
# summed, sampled; for the others their peak RSS), the limits they are held to (time at most 1.1 x the fastest
# peer, memory at most the lower of the reference decoder's and vips's plus 16 MiB), and how far the ring file lies
# from the ring set of the reference decoder's picture (heif-convert's for HEIF and AVIF; mean and largest byte
# difference). Not part of CI: it installs what it needs and takes some minutes, most of them encoding.
#
# Usage: bench/photos.sh [RUNS] [KIND...]    RUNS timed runs of each command (default 5); KIND any of heic12 heic48
#                                           heic12-10bit avif12 jxl24 webp24-lossless (default all)
# The photos are kept in $QUODDLE_PHOTOS (default /tmp/quoddle-photos) and made again only when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-5}
[ $# -gt 0 ] && shift
KINDS=("$@")
[ ${#KINDS[@]} -gt 0 ] || KINDS=(heic12 heic48 heic12-10bit avif12 jxl24 webp24-lossless)

source scripts/packages.sh
scripts/deps.sh "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" python3
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quoddle-cli plugin_decode >/dev/null

BIN=$PWD/build/bin
PHOTO=$PWD/tests/data/photos/retina-4000x3000.jpg
PHOTOS=${QUODDLE_PHOTOS:-/tmp/quoddle-photos}
mkdir -p "$PHOTOS"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The photo scaled by `scale` (and `vscale` down the height) as a PNG in $PHOTOS, made once; prints its path.
scaled() {
  local name=$1 scale=$2 vscale=${3:-$2} png=$PHOTOS/$1.png
  [ -f "$png" ] || vips resize "$PHOTO" "$png" "$scale" --vscale "$vscale" >/dev/null
  echo "$png"
}

# The photo of `kind`, written by its format's encoder once; prints its path.
photo() {
  local kind=$1 file
  case "$kind" in
    heic12) file=$PHOTOS/$kind.heic; [ -f "$file" ] || heif-enc -q 80 -o "$file" "$(scaled 4032x3024 1.008)" >/dev/null ;;
    heic48) file=$PHOTOS/$kind.heic; [ -f "$file" ] || heif-enc -q 80 -o "$file" "$(scaled 8064x6048 2.016)" >/dev/null ;;
    heic12-10bit)
      file=$PHOTOS/$kind.heic
      if [ ! -f "$file" ]; then
        [ -f "$PHOTOS/4032x3024-16.png" ] || vips colourspace "$(scaled 4032x3024 1.008)" "$PHOTOS/4032x3024-16.png" rgb16
        heif-enc -q 80 -b 10 -o "$file" "$PHOTOS/4032x3024-16.png" >/dev/null
      fi ;;
    avif12) file=$PHOTOS/$kind.avif; [ -f "$file" ] || avifenc -j 2 -y 420 "$(scaled 4032x3024 1.008)" "$file" >/dev/null ;;
    jxl24) file=$PHOTOS/$kind.jxl; [ -f "$file" ] || cjxl --quiet "$(scaled 6000x4000 1.5 1.3333334)" "$file" 2>/dev/null ;;
    webp24-lossless)
      file=$PHOTOS/$kind.webp
      [ -f "$file" ] || cwebp -quiet -lossless "$(scaled 6000x4000 1.5 1.3333334)" -o "$file" ;;
  esac
  echo "$file"
}

plugin_of() {
  case "$1" in heic*) echo heif ;; avif*) echo avif ;; jxl*) echo jxl ;; webp*) echo webp ;; esac
}

# The reference decoder writing a PNG of `file` into `png`, for `kind`.
reference() {
  local kind=$1 file=$2 png=$3
  case "$kind" in
    heic*) echo "heif-convert $file $png" ;;
    avif*) echo "avifdec -j 1 $file $png" ;;
    jxl*) echo "djxl $file $png" ;;
    webp*) echo "dwebp $file -o $png" ;;
  esac
}

# The medians (s) of the commands of one hyperfine run, one a line, in order.
medians() {
  hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$WORK/times.json" "$@" >/dev/null 2>&1
  python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]: print("%.3f" % r["median"])' "$WORK/times.json"
}

echo "photos: $RUNS runs each, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
printf '\n| photo | sides | ring s | plug-in s | peers s (ref. PNG / vips / djxl no output) | x fastest | ring MiB (PSS) | plug-in MiB | ref. MiB | vips MiB | limit MiB | ring vs ref. (mean / max) |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for kind in "${KINDS[@]}"; do
  file=$(photo "$kind")
  plugin=$BIN/SusiePlugin/$(plugin_of "$kind").spi
  ring="$BIN/quoddle-cli ring $file -o $WORK/photo.rin"
  decode="$BIN/plugin_decode $plugin $file"
  ref=$(reference "$kind" "$file" "$WORK/reference.png")
  vips="vips avg $file"
  peers=("$ref" "$vips")
  [[ $kind == jxl* ]] && peers+=("djxl $file")
  if ! $ring 2>"$WORK/error"; then
    echo "| $kind | refused: $(tail -n 1 "$WORK/error") |"
    continue
  fi
  mapfile -t t < <(medians "$ring" "$decode" "${peers[@]}")
  # shellcheck disable=SC2086
  read -r m_ring m_decode m_ref m_vips < <(echo "$(bench/photos/peak.py pss $ring) $(bench/photos/peak.py rss $decode)" \
    "$(bench/photos/peak.py rss $ref) $(bench/photos/peak.py rss $vips)")
  # The ring set of the reference decoder's picture, through png.spi.
  case "$kind" in
    avif*) heif-convert "$file" "$WORK/reference.png" >/dev/null ;;
    *) $ref >/dev/null 2>&1 ;;
  esac
  "$BIN/quoddle-cli" ring "$WORK/reference.png" -o "$WORK/reference.rin"
  $ring
  read -r mean largest < <(bench/photos/ring_diff.py "$WORK/photo.rin" "$WORK/reference.rin")
  sides=$(vipsheader "$WORK/reference.png" | sed 's/.*: \([0-9]*x[0-9]*\).*/\1/')
  python3 - "$kind" "$sides" "$m_ring" "$m_decode" "$m_ref" "$m_vips" "$mean" "$largest" "${t[@]}" <<'EOF'
import sys
kind, sides, m_ring, m_decode, m_ref, m_vips, mean, largest = sys.argv[1:9]
ring, decode, *peers = (float(t) for t in sys.argv[9:])
fastest = min(peers)
limit = min(float(m_ref), float(m_vips)) + 16
print(f"| {kind} | {sides} | {ring:.2f} | {decode:.2f} | {' / '.join(f'{p:.2f}' for p in peers)} | "
      f"{ring / fastest:.2f} (limit 1.10) | {m_ring} | {m_decode} | {m_ref} | {m_vips} | {limit:.0f} "
      f"({'within' if float(m_ring) <= limit else 'OVER'}) | {mean} / {largest} |")
EOF
done
