#!/usr/bin/env bash
# Loads HTML text pictures in headless Chromium: the text the browser shows in the page's <pre> is the text
# picture of the same photo, character for character, and the <pre>'s content box has the photo's proportions
# within 3 %, as a plain page and as a filled mosaic of another width. Every wait is bounded; the browser is
# stopped.
set -euo pipefail

bin_dir=$1
photo=$2
work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# Dumps the DOM of `page` after its scripts have run.
dump_dom() {
  timeout --kill-after=10 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/profile" --dump-dom "file://$1" >"$2" 2>"$work/chromium.log" ||
    { cat "$work/chromium.log" >&2; echo "e2e: chromium failed" >&2; exit 1; }
}

# The page with a script that writes its <pre>'s content box into the body, where the DOM dump shows it.
measured_copy() {
  sed 's|</body>|<script>const pre = document.querySelector("pre"), style = getComputedStyle(pre), box = pre.getBoundingClientRect(); document.body.dataset.size = (box.width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)) + "x" + (box.height - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom));</script></body>|' "$1" >"$2"
}

"$bin_dir/quoddle-cli" text "$photo" -o "$work/picture.txt"
"$bin_dir/quoddle-cli" text "$photo" --columns 160 -o "$work/wide.txt"
"$bin_dir/quoddle-cli" html "$photo" -o "$work/page.html"
"$bin_dir/quoddle-cli" html "$photo" --columns 160 --fill -o "$work/mosaic.html"
sides=$(/usr/bin/python3 -c 'import struct, sys
with open(sys.argv[1], "rb") as f: head = f.read(24)
print(*struct.unpack(">II", head[16:24])) if head[:8] == b"\x89PNG\r\n\x1a\n" else print(struct.unpack("<i", head[18:22])[0], abs(struct.unpack("<i", head[22:26])[0]))' "$photo")

for name in page mosaic; do
  measured_copy "$work/$name.html" "$work/$name-measured.html"
  dump_dom "$work/$name-measured.html" "$work/$name-dom.html"
done

/usr/bin/python3 - "$work" "$sides" <<'PY'
import html.parser, sys

class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth, self.text, self.size = 0, [], None
    def handle_starttag(self, tag, attrs):
        if tag == "pre": self.depth += 1
        if tag == "body": self.size = dict(attrs).get("data-size")
    def handle_endtag(self, tag):
        if tag == "pre": self.depth -= 1
    def handle_data(self, data):
        if self.depth: self.text.append(data)

work = sys.argv[1]
width, height = map(int, sys.argv[2].split())
failed = False
for name, text in (("page", "picture.txt"), ("mosaic", "wide.txt")):
    page = Page()
    page.feed(open(f"{work}/{name}-dom.html", encoding="utf-8").read())
    shown = "".join(page.text)
    expected = open(f"{work}/{text}", "rb").read().decode("ascii").replace("\r\n", "\n")
    if shown != expected:
        print(f"e2e: the {name} shows {len(shown)} characters, the text picture has {len(expected)}", file=sys.stderr)
        failed = True
    box_width, box_height = map(float, page.size.split("x"))
    ratio = (box_width / box_height) / (width / height)
    print(f"e2e: the {name}'s picture is {box_width:g} x {box_height:g} px for a {width} x {height} photo"
          f" ({expected.count(chr(10))} lines): {100 * (ratio - 1):+.2f} % in proportion")
    if abs(ratio - 1) > 0.03:
        print(f"e2e: the {name} is off its photo's proportions by more than 3 %", file=sys.stderr)
        failed = True
sys.exit(1 if failed else 0)
PY
