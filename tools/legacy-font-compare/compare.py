#!/usr/bin/python3
"""Puts the program's FONT and SPAN forms of the tag side by side in headless Chromium.

For every size text and colour text of the lists below (every item of the size box among them),
the program's own tag builder (quelmo_tag_texts) makes both forms with the body "x"; Chromium
parses each into a parent whose colour and font size are sentinels, and reports the computed
`color` and `font-size` of the element. The SPAN form keeps its promise when both forms compute
the same values. Run through run.sh, which builds the helper and installs Chromium if needed.

    compare.py --tags BUILD/bench/tag/quelmo_tag_texts [--json FILE]
"""

import argparse
import html
import json
import os
import re
import subprocess
import sys
import tempfile

# The size box's items in its order, then typed texts: signs, blanks, out-of-range numbers,
# junk and the empty text.
SIZE_BOX = ["+1", "+2", "+3", "+4", "1", "2", "3", "4", "5", "6", "-1", "-2", "-3", "-4"]
SIZES_TYPED = ["", "7", "8", "0", "-0", "+0", "+9", "-9", " 3", "\t5 ", "3abc", "1.5", "+4px",
               "abc", "+", "-", "++1", "+ 1", "\u00a05", "\uff12", "0000000000003",
               "2147483647"]
# Numbers past 2147483647: the HTML Standard reads them as any other number (clamped to 7, or
# to 1); Chromium reads the digits into a 32-bit int that gives 0 on overflow. Reported apart.
SIZES_BEYOND_INT = ["2147483648", "99999999999", "+99999999999", "-99999999999"]

COLOURS = [
    "", "transparent", " TransParent ", " ", "\t",
    "red", "  RED ", "Navy", "rebeccapurple", "LightGoldenrodYellow", "grey", "gray",
    "#ff8000", "#FF8000", "ff8000", "FF8000", "#d4e", "#D4E", "d4e", "fff", "#fff",
    "#abcd", "#12345", "#1234567", "#ff8000ff", "#", "1", "12", "zz", "#gg8000", "#12 456",
    "#0a00b00c0", "#000000001111111122222222", "#123456789abcdef012345678",
    "window", "currentcolor", "inherit", "rgb(1,2,3)", "hsl(120, 50%, 50%)",
    "\u00a0red", "\u3042" + "12", "\U0001F600" + "1", "\U0001F600" + "abc",
    "123456789abcdef0" * 8 + "fedcba", "\U0001F600" * 64 + "abc",
]

PAGE = """<!doctype html><meta charset=utf-8>
<body style="color: rgb(1, 2, 3); font-size: 20px"><div id=host></div><pre id=out></pre><script>
const cases = %s;
const host = document.getElementById('host');
const read = (markup) => {
  host.innerHTML = markup;
  const e = host.firstElementChild;
  if (!e) return ['<none>', '<none>'];
  const cs = getComputedStyle(e);
  return [cs.color, cs.fontSize];
};
document.getElementById('out').textContent =
    JSON.stringify(cases.map(([font, span]) => [read(font), read(span)]));
</script>"""


def tags(helper, pairs):
    lines = ''.join(s.encode().hex() + '\t' + c.encode().hex() + '\n' for s, c in pairs)
    out = subprocess.run([helper], input=lines, check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return [tuple(bytes.fromhex(field).decode() for field in line.split('\t')) for line in out]


def chromium(cases):
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, 'forms.html')
        with open(page, 'w', encoding='utf-8') as f:
            f.write(PAGE % json.dumps(cases))
        dom = subprocess.run(
            ['chromium', '--headless=new', '--disable-gpu', '--no-sandbox',
             '--user-data-dir=' + os.path.join(folder, 'profile'), '--dump-dom',
             'file://' + page],
            check=True, capture_output=True, text=True).stdout
    return json.loads(html.unescape(re.search(r'<pre id="out">(.*?)</pre>', dom, re.S).group(1)))


def version():
    try:
        return subprocess.run(['chromium', '--version'], capture_output=True,
                              text=True).stdout.strip()
    except OSError:
        return 'chromium (version unknown)'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tags', required=True, help='the quelmo_tag_texts helper')
    parser.add_argument('--json', help='write every case and both answers here')
    args = parser.parse_args()

    groups = [
        ('size box x colours', [(s, c) for s in SIZE_BOX for c in COLOURS]),
        ('typed sizes x colours', [(s, c) for s in SIZES_TYPED for c in COLOURS]),
        ('sizes past 2147483647', [(s, '') for s in SIZES_BEYOND_INT]),
    ]
    everything = [pair for _, pairs in groups for pair in pairs]
    made = tags(args.tags, everything)
    answers = chromium([list(t) for t in made])
    print(version())
    records = []
    at = 0
    for name, pairs in groups:
        agree = 0
        for size, colour in pairs:
            (font, span), (font_style, span_style) = made[at], answers[at]
            at += 1
            same = font_style == span_style
            agree += same
            records.append({'group': name, 'size': size, 'colour': colour, 'font': font,
                            'span': span, 'fontComputed': font_style,
                            'spanComputed': span_style, 'agree': same})
            if not same:
                print('  differs: size %r colour %r\n    %s -> %s\n    %s -> %s' % (
                    size, colour, font, font_style, span, span_style))
        print('%-24s %4d of %4d agree' % (name, agree, len(pairs)))
    if args.json:
        with open(args.json, 'w', encoding='utf-8') as f:
            json.dump(records, f, ensure_ascii=False, indent=1)
    return 0


if __name__ == '__main__':
    sys.exit(main())
