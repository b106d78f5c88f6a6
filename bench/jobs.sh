#!/usr/bin/env bash
# Times quoddle-cli on 200 photos with one job and with two (hyperfine), after checking that both write the same
# files, and prints how many times faster -j 2 is, and how long -j 2 takes beside vipsthumbnail making 65-pixel
# thumbnails of the same files (its own threads; a file it cannot read is passed over). The photos are copies of tests/data/photos, taken in turn
# (0.13 to 12 megapixels, 8 formats). Each timed run writes into an empty folder. Takes a few minutes; not run by
# the tests.
#
# Usage: bench/jobs.sh [COMMAND [RUNS]]    COMMAND ring, text or html (default ring); RUNS timed runs of each
#                                          (default 5), after one warm-up run
set -euo pipefail
cd "$(dirname "$0")/.."
COMMAND=${1:-ring}
RUNS=${2:-5}
source scripts/packages.sh
scripts/deps.sh "${BENCH_PACKAGES[@]}"
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quoddle-cli jpeg png gif webp tiff >/dev/null
cli=$PWD/build/bin/quoddle-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos"
photos=(tests/data/photos/*.{jpg,png,gif,webp,tif,bmp})
for i in $(seq 0 199); do
  photo=${photos[$((i % ${#photos[@]}))]}
  cp "$photo" "$work/photos/$(printf '%03d' "$i")-${photo##*/}"
done
echo "jobs: 200 photos, $(du -sh "$work/photos" | cut -f1), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"

"$cli" "$COMMAND" -j 1 -d "$work/one" "$work"/photos/* && "$cli" "$COMMAND" -j 2 -d "$work/two" "$work"/photos/*
diff -r "$work/one" "$work/two" >/dev/null || { echo "jobs: -j 2 wrote other files than -j 1" >&2; exit 1; }

hyperfine --warmup 1 --runs "$RUNS" --export-json "$work/times.json" --prepare "rm -rf $work/out; mkdir $work/out" \
  -n "one job" "$cli $COMMAND -j 1 -d $work/out $work/photos/*" \
  -n "two jobs" "$cli $COMMAND -j 2 -d $work/out $work/photos/*" \
  -n "vipsthumbnail" -i "vipsthumbnail --size 65 -o $work/out/%s.jpg $work/photos/*"
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
one, two, vips = (result["mean"] for result in json.load(open(sys.argv[1]))["results"])
print(f"jobs: -j 2 takes {two:.2f} s against {one:.2f} s for -j 1: {one / two:.2f} times as fast")
print(f"jobs: -j 2 takes {two / vips:.2f} of vipsthumbnail's {vips:.2f} s")
PY
