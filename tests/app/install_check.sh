#!/usr/bin/env bash
# Installs the build into a folder of its own and checks what a desktop needs of it: the programs, the plug-ins,
# each plug-in's decoder, and a desktop entry that takes a file (%f), lists MIME types and passes desktop-file-validate;
# then that the installed quoddle-cli finds the plug-ins installed with it and reads a sample of every format they
# name, as the build tree's does (SAMPLES: folders of sample pictures, searched by each format's extensions).
set -euo pipefail
build=$1
shift
samples=("$@")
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

# The installed tool, run with no user configuration: only what was installed with it is found.
export XDG_CONFIG_HOME=$prefix/no-config
installed=$prefix/bin/quoddle-cli
verbose=$("$installed" plugins --verbose)
grep -qx "  spsSystemDir     $prefix/lib/quoddle/plugins" <<<"$verbose" ||
  fail "the installed quoddle-cli does not search $prefix/lib/quoddle/plugins"
listing=$("$installed" plugins)
[ "$(sed -n 's/^Plug-ins: //p' <<<"$listing")" = "$(ls "$prefix"/lib/quoddle/plugins/*.spi | wc -l)" ] ||
  fail "the installed quoddle-cli does not load every installed plug-in: $(head -1 <<<"$listing")"
# Each format line names its extensions ("    JPEG file: *.jpg;*.jpeg"); the bitmap reader is the program's own.
formats=$(sed -n 's/^    \(.*\): \(.*\)/\1|\2/p' <<<"$listing"; echo "Windows bitmap|*.bmp")
out=$prefix/out
mkdir -p "$out"
while IFS='|' read -r format extensions; do
  read_one=""
  for extension in ${extensions//;/ }; do
    while IFS= read -r -d '' sample; do
      # The first sample the build tree's tool reads is the format's; the installed tool must write the same.
      "$build/bin/quoddle-cli" ring "$sample" -o "$out/built.rin" 2>/dev/null || continue
      "$installed" ring "$sample" -o "$out/installed.rin" || fail "the installed quoddle-cli cannot read $sample"
      cmp -s "$out/built.rin" "$out/installed.rin" || fail "the installed quoddle-cli reads $sample otherwise"
      read_one=$sample
      break 2
    done < <(find "${samples[@]}" -type f -name "$extension" -print0 | sort -z)
  done
  [ -n "$read_one" ] || fail "no sample of $format ($extensions) that the build tree reads"
  echo "install: $format read as the build tree reads it (${read_one##*/})"
done <<<"$formats"
