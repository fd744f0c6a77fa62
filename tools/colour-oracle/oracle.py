#!/usr/bin/env python3
"""Asks Debian's headless Chromium what each colour value of a case list draws as.

Each line of the case list is `scheme<TAB>current colour<TAB>value` (scheme `light` or
`dark`); lines starting with `//` are comments. For every case Chromium says whether the value
is a valid <color> (CSS.supports), resolves it as the background-color of an element with that
colour scheme and colour (getComputedStyle), and draws the resolved colour on a 1x1 sRGB canvas
over white. The output is one C++ table row a case: the value, the scheme, the current colour,
validity, the pixel over white and the alpha byte Chromium keeps. With --background the
values are read as the 'background' shorthand instead.

    tools/colour-oracle/oracle.py tools/colour-oracle/cases.txt > rows.inc
    tools/colour-oracle/oracle.py --background tools/colour-oracle/background.txt > rows.inc
"""
import html
import json
import os
import re
import subprocess
import sys
import tempfile

PAGE = """<!doctype html><meta charset=utf-8><body><pre id=out></pre><script>
const cases = %s;
const property = %s;
const canvas = document.createElement('canvas');
canvas.width = canvas.height = 1;
const g = canvas.getContext('2d', {colorSpace: 'srgb', willReadFrequently: true});
const probe = document.createElement('div');
document.body.appendChild(probe);
const rows = [];
for (const [scheme, current, value] of cases) {
  const valid = CSS.supports(property, value);
  probe.style.cssText = '';
  probe.style.colorScheme = scheme;
  probe.style.color = current;
  probe.style.backgroundColor = 'transparent';
  probe.style.setProperty(property === 'color' ? 'background-color' : property, value);
  const resolved = getComputedStyle(probe).backgroundColor;
  g.globalCompositeOperation = 'copy';
  g.fillStyle = '#00000000';
  g.fillRect(0, 0, 1, 1);
  g.fillStyle = resolved;
  g.fillRect(0, 0, 1, 1);
  const alpha = g.getImageData(0, 0, 1, 1).data[3];
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, 1, 1);
  g.globalCompositeOperation = 'source-over';
  g.fillStyle = resolved;
  g.fillRect(0, 0, 1, 1);
  const p = g.getImageData(0, 0, 1, 1).data;
  rows.push([valid, (p[0] << 16) | (p[1] << 8) | p[2], alpha, resolved]);
}
document.getElementById('out').textContent = JSON.stringify(rows);
</script>"""


def cpp_string(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def main():
    prop = 'background' if '--background' in sys.argv else 'color'
    cases = []
    with open(sys.argv[-1], encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line.strip() or line.startswith('//'):
                continue
            scheme, current, value = line.split('\t', 2)
            cases.append([scheme, current, value])
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, 'oracle.html')
        with open(page, 'w', encoding='utf-8') as f:
            f.write(PAGE % (json.dumps(cases), json.dumps(prop)))
        dom = subprocess.run(
            ['chromium', '--headless=new', '--disable-gpu', '--no-sandbox',
             '--user-data-dir=' + os.path.join(folder, 'profile'), '--dump-dom',
             'file://' + page],
            check=True, capture_output=True, text=True).stdout
    rows = json.loads(html.unescape(re.search(r'<pre id="out">(.*?)</pre>', dom, re.S).group(1)))
    for (scheme, current, value), (valid, rgb, alpha, _) in zip(cases, rows):
        print('    {%s, %s, %s, %s, 0x%06x, %d},' % (
            cpp_string(value), 'Dark' if scheme == 'dark' else 'Light', cpp_string(current),
            'true' if valid else 'false', rgb if valid else 0, alpha if valid else 0))


if __name__ == '__main__':
    main()
