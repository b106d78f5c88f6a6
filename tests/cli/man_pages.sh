#!/usr/bin/env bash
# The manual pages: installed into share/man/man1, rendered by man -l and groff without a warning, and every long
# option that quoddle-cli's help lists is in quoddle-cli(1).
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "man: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for page in quoddle quoddle-cli; do
  file=$prefix/share/man/man1/$page.1
  [ -f "$file" ] || fail "$page.1 was not installed"
  warnings=$(groff -man -Tutf8 -ww -z "$file" 2>&1) || fail "groff failed on $page.1"
  [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$file" 2>"$prefix/man.err") || fail "man -l failed on $page.1"
  [ ! -s "$prefix/man.err" ] || fail "man -l warns on $page.1: $(cat "$prefix/man.err")"
  grep -q "^NAME" <<<"$shown" || fail "$page.1 shows no NAME section"
  echo "man: $page.1 renders ($(wc -l <<<"$shown") lines)"
done

shown=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$prefix/share/man/man1/quoddle-cli.1" 2>/dev/null)
for command in ring text html show preview plugins; do
  for option in $("$build/bin/quoddle-cli" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    [ "$option" = --help ] && continue
    grep -q -- "$option" <<<"$shown" || fail "quoddle-cli $command $option is not in quoddle-cli(1)"
  done
done
echo "man: every option of quoddle-cli's help is in quoddle-cli(1)"

# Every format the shipped plug-ins read ("JPEG XL file: *.jxl" in the plug-in list) is named in both pages.
formats=$(XDG_CONFIG_HOME="$prefix/no-config" "$build/bin/quoddle-cli" plugins | sed -n 's/^    \(.*\) file: .*/\1/p')
[ -n "$formats" ] || fail "the plug-in list names no format"
for page in quoddle quoddle-cli; do
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$prefix/share/man/man1/$page.1" 2>/dev/null | tr -s ' \n' '  ')
  while IFS= read -r format; do
    grep -qF -- "$format" <<<"$shown" || fail "$page(1) does not name $format, which a shipped plug-in reads"
  done <<<"$formats"
done
echo "man: both pages name every format the shipped plug-ins read"
