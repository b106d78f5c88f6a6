#!/usr/bin/env bash
# Installs the build into a folder of its own and checks what a desktop needs of it: the programs, the plug-ins,
# each plug-in's decoder, and a desktop entry that takes a file (%f), lists MIME types and passes desktop-file-validate.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/quoddle bin/quoddle-cli lib/quoddle/plugins/jpeg.spi share/applications/quoddle.desktop; do
  [ -e "$prefix/$file" ] || fail "$file was not installed"
done
# Each plug-in the host loads is a front that loads its decoder from decoders/ beside it on first use.
for front in "$prefix"/lib/quoddle/plugins/*.spi; do
  decoder=$prefix/lib/quoddle/plugins/decoders/$(basename "$front" .spi).so
  [ -e "$decoder" ] || fail "${decoder#"$prefix"/} was not installed beside $(basename "$front")"
done
entry=$prefix/share/applications/quoddle.desktop
grep -qx 'Exec=quoddle %f' "$entry" || fail "the desktop entry does not take a file"
grep -q '^MimeType=image/' "$entry" || fail "the desktop entry lists no MIME types"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the desktop entry"
echo "install: the desktop entry is valid"
