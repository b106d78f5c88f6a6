#!/usr/bin/env bash
# quoddle-cli show measured two ways, with other programs that draw pictures in a terminal in the same run:
#
# 1. How much it looks like the photo: every photo of tests/data/photos drawn at 100 columns on a dark terminal by
#    each command, and the luminance of the drawing correlated with the photo's, both boxed to the same cells
#    (bench/terminal_likeness.py: DejaVu Sans Mono in 7 x 14-pixel cells). One table, a row a command.
# 2. What it costs: show on the 12 MP photo against the JPEG plug-in's decode alone (build/bin/plugin_decode), in
#    one hyperfine run, with the ratio of the medians and of the fastest runs.
#
# chafa and jp2a are given each photo as a PNG file of the same pixels (jp2a reads only JPEG and PNG). Not part of
# CI: it installs what it needs with apt-get and takes a minute or two.
#
# Usage: bench/show.sh [RUNS]        RUNS timed runs of each command (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-20}
source scripts/packages.sh
scripts/deps.sh "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" python3-pil python3-numpy fonts-dejavu-core
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quoddle-cli plugin_decode jpeg png gif webp tiff >/dev/null

BIN=$PWD/build/bin
PYTHON=/usr/bin/python3  # Debian's, which has Pillow and NumPy
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# A session as a user's: a UTF-8 locale and an xterm; no NO_COLOR. Each command says whether COLORTERM tells it
# that the terminal takes 24-bit colour: with it unset, show takes the 256-colour palette, chafa too (it reads TERM),
# and jp2a the 16 named colours. (jp2a takes any COLORTERM, even an empty one, for 24-bit colour.)
export LANG=C.UTF-8 TERM=xterm-256color
unset LC_ALL LC_CTYPE NO_COLOR COLUMNS LINES COLORTERM
full="env COLORTERM=truecolor"

# The commands, each a label and a shell line with PHOTO for the photo's file and PNG for its PNG copy.
labels=() lines=()
command() { labels+=("$1"); lines+=("$2"); }
cli="$BIN/quoddle-cli"
command "show (half blocks, 24-bit)" "$full $cli show PHOTO --columns 100"
command "show --symbols=ascii (24-bit)" "$full $cli show PHOTO --columns 100 --symbols=ascii"
command "show (half blocks, 256 colours)" "$cli show PHOTO --columns 100"
command "show --symbols=ascii (256 colours)" "$cli show PHOTO --columns 100 --symbols=ascii"
command "show, no colour (NO_COLOR=1)" "NO_COLOR=1 $cli show PHOTO --columns 100"
command "chafa --symbols ascii (24-bit)" "$full chafa --symbols ascii -f symbols --size 100x1000 PNG"
command "chafa --symbols ascii (256 colours)" "TERM=xterm chafa --symbols ascii -f symbols --size 100x1000 PNG"
command "jp2a --colors (24-bit)" "$full jp2a --colors --width=100 PNG"
command "jp2a --colors (16 colours)" "jp2a --colors --width=100 PNG"
command "text --cell-aspect 2 --color=always" "$cli text PHOTO -o - --columns 100 --cell-aspect 2 --color=always --eol=lf"
command "text ... --invert --color=always" "$cli text PHOTO -o - --columns 100 --cell-aspect 2 --invert --color=always --eol=lf"
command "text ... --invert --color=never (ten steps)" "$cli text PHOTO -o - --columns 100 --cell-aspect 2 --invert --color=never --eol=lf"

echo "show: drawing every photo with ${#labels[@]} commands ..." >&2
photos=(tests/data/photos/chelsea.png tests/data/photos/rocket.jpg)
for photo in tests/data/photos/*.{jpg,png,gif,webp,tif,bmp}; do
  case " ${photos[*]} " in *" $photo "*) ;; *) photos+=("$photo") ;; esac
done
manifest=$WORK/manifest.tsv
: >"$manifest"
for photo in "${photos[@]}"; do
  name=${photo##*/}
  png=$WORK/$name.png
  "$PYTHON" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2])' "$photo" "$png"
  for i in "${!labels[@]}"; do
    out=$WORK/$i-$name.txt
    line=${lines[$i]//PHOTO/$photo}
    bash -c "${line//PNG/$png}" >"$out" 2>/dev/null || true
    printf '%s\t%s\t%s\n' "${labels[$i]}" "$PWD/$photo" "$out" >>"$manifest"
  done
done
printf '\nLuminance correlation with the photo at 100 columns on a dark terminal (1 = the same picture)\n\n'
"$PYTHON" bench/terminal_likeness.py --table "$manifest"

photo=tests/data/photos/retina-4000x3000.jpg
echo "show: timing the 12 MP photo, $RUNS runs each, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
COLORTERM=truecolor hyperfine -N --warmup 3 --runs "$RUNS" --export-json "$WORK/times.json" \
  -n "quoddle-cli show" "$cli show $photo --columns 100" \
  -n "plugin_decode" "$BIN/plugin_decode $BIN/SusiePlugin/jpeg.spi $photo" >/dev/null
printf '\nThe 12 MP photo: show at 100 columns against the plug-in decode alone (hyperfine, %s runs each)\n\n' "$RUNS"
"$PYTHON" - "$WORK/times.json" <<'EOF'
import json, sys
show, decode = json.load(open(sys.argv[1]))["results"]
print("| | show (ms) | plugin_decode (ms) | x |")
print("|---|---|---|---|")
for key, name in (("median", "median"), ("min", "fastest")):
    print(f"| {name} | {show[key] * 1000:.1f} | {decode[key] * 1000:.1f} | {show[key] / decode[key]:.3f} |")
EOF
