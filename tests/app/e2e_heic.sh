#!/usr/bin/env bash
# The window's end-to-end run (e2e_window.sh) on a HEIC photo, which heif-enc (libheif-examples) makes here from a
# JPEG photo: the window opens it through heif.spi, and its ring files must equal quoddle-cli's.
set -euo pipefail

bin_dir=$1
jpeg=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
heif-enc -q 80 -o "$work/photo.heic" "$jpeg" >/dev/null
bash "$(dirname "$0")/e2e_window.sh" "$bin_dir" "$work/photo.heic"
