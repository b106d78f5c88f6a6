#!/usr/bin/env bash
# Loads an HTML text picture in headless Chromium and checks that the text the browser shows in the page's <pre>
# is the text picture of the same photo, character for character. Every wait is bounded; the browser is stopped.
set -euo pipefail

bin_dir=$1
photo=$2
work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

"$bin_dir/quoddle-cli" html "$photo" -o "$work/page.html"
"$bin_dir/quoddle-cli" text "$photo" -o "$work/picture.txt"

timeout --kill-after=10 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" --dump-dom "file://$work/page.html" >"$work/dom.html" 2>"$work/chromium.log" ||
  { cat "$work/chromium.log" >&2; echo "e2e: chromium failed" >&2; exit 1; }

/usr/bin/python3 - "$work/dom.html" "$work/picture.txt" <<'PY'
import html.parser, sys

class PreText(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth, self.text = 0, []
    def handle_starttag(self, tag, attrs):
        if tag == "pre": self.depth += 1
    def handle_endtag(self, tag):
        if tag == "pre": self.depth -= 1
    def handle_data(self, data):
        if self.depth: self.text.append(data)

parser = PreText()
parser.feed(open(sys.argv[1], encoding="utf-8").read())
shown = "".join(parser.text)
expected = open(sys.argv[2], "rb").read().decode("ascii").replace("\r\n", "\n")
if shown != expected:
    print(f"e2e: the browser shows {len(shown)} characters, the text picture has {len(expected)}", file=sys.stderr)
    sys.exit(1)
print(f"e2e: the browser shows the text picture ({expected.count(chr(10))} lines)")
PY
