#!/usr/bin/python3
"""Compares the page colours Quelmo's fetch reports with those headless Chromium computes.

Run through run.sh, which installs what this needs. Everything it makes lives in one temporary
folder: the CSS frameworks installed from npm, a private nginx serving them and the pages on
127.0.0.1, and Chromium's profile. Chromium is driven through the DevTools protocol over a pipe
(--remote-debugging-pipe), so no port is opened for it and nothing beyond the standard library
is needed.
"""

import argparse
import fcntl
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent

# The frameworks the pages link under /npm/. Versions are pinned to majors so that a later run
# compares like with like; the exact versions installed are printed.
NPM_PACKAGES = [
    "bootstrap@5",
    "bulma@1",
    "@picocss/pico@2",
    "tailwindcss@4",
    "daisyui@5",
    "water.css@2",
    "@exampledev/new.css@1",
    "open-props@1",
    "normalize.css@8",
]

# Put first in the head of the second load of each page. Zero specificity, first in order and
# in the first cascade layer, so any colour the page sets wins over it, in a layer or not (an
# unlayered sentinel would beat a framework that sets html's colour inside @layer); if it shows
# through, the page sets none.
SENTINEL = ("<style>@layer quelmo-sentinel{:where(html)"
            "{color:rgb(1,2,3);background-color:rgb(4,5,6)}}</style>")
SENTINEL_TEXT = "rgb(1, 2, 3)"

# Kinds of case, by the file name's prefix (the part before the first "-").
KINDS = {
    "attr": "text=/bgcolor= attributes, and look-alikes that are not",
    "theme": "theme switches on <html> (data-theme, data-bs-theme, classes)",
    "util": "utility classes on <body>",
    "vars": "custom properties (a framework's :root set, var() chains)",
    "sel": "selectors (:where, :not, :is, attributes, combinators)",
    "layer": "cascade layers (@layer, @import layer())",
    "media": "media queries (prefers-color-scheme, width, <link media>)",
    "nest": "CSS nesting",
    "color": "colour values (alpha, oklch, lab, color-mix, light-dark, system colours)",
    "sheet": "stylesheets (alternate, disabled, <base href>, BOM, @charset, @import)",
    "enc": "pages and sheets in Shift_JIS, EUC-JP, ISO-2022-JP, UTF-16, UTF-8, each kind of label",
    "plain": "pages and frameworks that set no colour on html or body",
    "markup": "the HTML tokenizer's text states (comments, raw text, script data, plaintext)",
    "syntax": "CSS syntax: blocks in values and preludes, items past 4 KiB",
    "script": "out of reach: the page's scripts decide the colours",
}
OUT_OF_REACH = {"script"}

# Read in the page by the DevTools protocol, in a world of its own so that the page's scripts
# (when they run) cannot interfere. A 1x1 canvas composites exactly as Chromium draws: the
# background over white, the text over that background.
MEASURE_JS = r"""
(() => {
  const body = document.body, html = document.documentElement;
  const cs = body ? getComputedStyle(body) : null;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  const g = canvas.getContext('2d', {willReadFrequently: true});
  const paint = (under, over) => {
    g.globalCompositeOperation = 'copy';
    g.fillStyle = under; g.fillRect(0, 0, 1, 1);
    g.globalCompositeOperation = 'source-over';
    g.fillStyle = '#010203';
    g.fillStyle = over;
    const parsed = g.fillStyle !== '#010203' || over.replace(/\s/g, '') === 'rgb(1,2,3)';
    g.fillRect(0, 0, 1, 1);
    const d = g.getImageData(0, 0, 1, 1).data;
    return {hex: '#' + [d[0], d[1], d[2]].map(v => v.toString(16).padStart(2, '0')).join(''),
            parsed};
  };
  const transparent = c => paint('#ffffff', c).hex === '#ffffff' && paint('#000000', c).hex === '#000000';
  const out = {
    status: (performance.getEntriesByType('navigation')[0] || {}).responseStatus,
    viewport: innerWidth + 'x' + innerHeight,
    dark: matchMedia('(prefers-color-scheme: dark)').matches,
    hasBody: !!body,
    color: cs ? cs.color : null,
    bodyBg: cs ? cs.backgroundColor : null,
    htmlBg: getComputedStyle(html).backgroundColor,
  };
  let bg = null;
  if (cs && !transparent(out.bodyBg)) bg = out.bodyBg;
  else if (!transparent(out.htmlBg)) bg = out.htmlBg;
  out.bgRaw = bg;
  const under = bg ? paint('#ffffff', bg) : null;
  out.bg = under ? under.hex : null;
  const ink = cs ? paint(under ? under.hex : '#ffffff', out.color) : null;
  out.text = ink ? ink.hex : null;
  out.unparsed = [under && !under.parsed ? bg : null, ink && !ink.parsed ? out.color : null]
                   .filter(Boolean);
  return JSON.stringify(out);
})()
"""


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and proc.poll() is None:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.05)
    return False


# Pages and sheets under a folder http-LABEL/ (at any depth) are served with that charset in
# their Content-Type.
CHARSET_LOCATIONS = "".join(
    f"    location ~ /http-{label}/ {{ charset {label}; charset_types text/html text/css; }}\n"
    for label in ("shift_jis", "euc-jp", "iso-2022-jp", "utf-8", "utf-16le", "utf-16be"))


class Nginx:
    """A private nginx on a free loopback port, serving ROOT, run in the foreground."""

    def __init__(self, workdir, root):
        self.workdir, self.root, self.proc, self.port = workdir, root, None, None

    def start(self):
        for _ in range(5):
            self.port = free_port()
            w = self.workdir
            conf = f"""
daemon off;
worker_processes 1;
pid {w}/nginx.pid;
error_log {w}/error.log;
events {{ worker_connections 64; }}
http {{
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log off;
  client_body_temp_path {w}/t-body;
  proxy_temp_path {w}/t-proxy;
  fastcgi_temp_path {w}/t-fastcgi;
  uwsgi_temp_path {w}/t-uwsgi;
  scgi_temp_path {w}/t-scgi;
  server {{
    listen 127.0.0.1:{self.port};
    root {self.root};
    location / {{ }}
{CHARSET_LOCATIONS}  }}
}}
"""
            (w / "nginx.conf").write_text(conf)
            self.proc = subprocess.Popen(
                [shutil.which("nginx") or "/usr/sbin/nginx", "-p", str(w), "-c", str(w / "nginx.conf"), "-e", str(w / "error.log")],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_for_port(self.port, self.proc):
                return
            self.stop()
        raise RuntimeError("nginx did not start: " + (self.workdir / "error.log").read_text())

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None


class Chromium:
    """Headless Chromium driven through the DevTools protocol on fds 3 and 4."""

    def __init__(self, exe, profile):
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()

        def child_fds():
            # Move both ends above the numbers they are going to, then into place.
            a = fcntl.fcntl(to_child_r, fcntl.F_DUPFD, 10)
            b = fcntl.fcntl(from_child_w, fcntl.F_DUPFD, 10)
            os.dup2(a, 3)
            os.dup2(b, 4)
            os.setsid()

        args = [exe, "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
                f"--user-data-dir={profile}", "--no-first-run", "--no-default-browser-check",
                "--disable-extensions", "--disable-background-networking", "--hide-scrollbars",
                "--force-color-profile=srgb", "--window-size=1280,800", "--mute-audio",
                "--lang=ja", "about:blank"]
        # A Japanese reading of unlabelled pages (Shift_JIS unless the bytes show EUC-JP), as
        # the program reads them: it follows the locale (with chromium-l10n), not --lang alone.
        env = dict(os.environ, LANGUAGE="ja", LANG="ja_JP.UTF-8")
        self.proc = subprocess.Popen(args, preexec_fn=child_fds, close_fds=False, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        try:
            self._open()
        except Exception:
            self.close()
            raise

    def _open(self):
        targets = self.call("Target.getTargets")["targetInfos"]
        pages = [t for t in targets if t["type"] == "page"]
        target = pages[0]["targetId"] if pages else self.call(
            "Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        self.page("Page.enable")
        self.page("Emulation.setDeviceMetricsOverride",
                  {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
        self.page("Emulation.setEmulatedMedia",
                  {"media": "screen",
                   "features": [{"name": "prefers-color-scheme", "value": "light"},
                                {"name": "prefers-reduced-motion", "value": "no-preference"}]})
        self.version = self.call("Browser.getVersion")["product"]

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("Chromium did not answer")
            ready, _, _ = select.select([self.from_child], [], [], left)
            if ready:
                chunk = os.read(self.from_child, 1 << 16)
                if not chunk:
                    raise RuntimeError("Chromium closed its pipe")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            if "method" in answer:
                self.events.append(answer)

    def page(self, method, params=None, timeout=30):
        return self.call(method, params, self.session, timeout)

    def wait_event(self, method, timeout):
        deadline = time.monotonic() + timeout
        while True:
            for i, e in enumerate(self.events):
                if e.get("method") == method and e.get("sessionId") == self.session:
                    del self.events[i]
                    return e
            self.events.append(self._read_message(deadline))

    def measure(self, url, scripts):
        self.page("Emulation.setScriptExecutionDisabled", {"value": not scripts})
        self.events.clear()
        result = self.page("Page.navigate", {"url": url})
        if result.get("errorText"):
            raise RuntimeError(f"{url}: {result['errorText']}")
        self.wait_event("Page.loadEventFired", 30)
        frame = result["frameId"]
        world = self.page("Page.createIsolatedWorld",
                          {"frameId": frame, "worldName": "measure"})["executionContextId"]
        value = self.page("Runtime.evaluate", {"expression": MEASURE_JS, "contextId": world,
                                               "returnByValue": True})
        if "exceptionDetails" in value:
            raise RuntimeError(f"{url}: {value['exceptionDetails']}")
        return json.loads(value["result"]["value"])

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


def with_sentinel(html):
    """The page with the sentinel style first in its head, in the page's own encoding."""
    # A UTF-16 page (with a byte-order mark, or "<" followed or preceded by a zero byte).
    for codec, mark, start in (("utf-16-le", b"\xff\xfe", b"<\0"), ("utf-16-be", b"\xfe\xff", b"\0<")):
        if html.startswith(mark) or html.startswith(start):
            return with_sentinel(html.decode(codec).encode("utf-8")).decode("utf-8").encode(codec)
    text = html.decode("utf-8", "surrogateescape")
    head = re.search(r"<head(\s[^>]*)?>", text, re.I)
    if head:
        at = head.end()
    else:
        doctype = re.match(r"(\ufeff)?\s*(<!doctype[^>]*>)?", text, re.I)
        at = doctype.end()
    return (text[:at] + SENTINEL + text[at:]).encode("utf-8", "surrogateescape")


def class_names(pages):
    names = set()
    for page in pages:
        for m in re.finditer(rb'class\s*=\s*"([^"]*)"', page.read_bytes()):
            names.update(m.group(1).decode("utf-8", "replace").split())
    return sorted(names)


def install_frameworks(npm_dir, pages):
    npm_dir.mkdir()
    (npm_dir / "package.json").write_text('{"private": true}\n')
    log("npm: installing", " ".join(NPM_PACKAGES))
    subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--ignore-scripts",
                    "--no-package-lock", "--loglevel=error", *NPM_PACKAGES],
                   cwd=npm_dir, check=True, stdout=sys.stderr)
    modules = npm_dir / "node_modules"
    versions = []
    for package in NPM_PACKAGES:
        name = package.rsplit("@", 1)[0]
        meta = json.loads((modules / name / "package.json").read_text())
        versions.append(f"{name} {meta['version']}")
    built = modules / "_built"
    subprocess.run(["node", str(HERE / "tailwind_build.mjs"), str(modules), str(built),
                    *class_names(pages)], check=True)
    return modules, versions


def program_answer(fetch_exe, url):
    try:
        run = subprocess.run([fetch_exe, url], capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return {"error": "timed out after 60 s"}
    m = re.search(r"^ok=(\d) .*? text=(.*?) bgcolor=(.*?) sheets=", run.stdout, re.M)
    if not m:
        return {"error": f"exit {run.returncode}: {run.stdout.strip()} {run.stderr.strip()}"}
    return {"ok": m.group(1) == "1", "text": m.group(2), "bg": m.group(3),
            "error": run.stderr.strip() if m.group(1) != "1" else ""}


def normal(value):
    """A field as compared: lower-case #rrggbb, "" for none, else the text as given."""
    if value is None:
        return ""
    v = value.strip().lower()
    if re.fullmatch(r"#[0-9a-f]{3}", v):
        v = "#" + "".join(c * 2 for c in v[1:])
    return v


def same(a, b):
    a, b = normal(a), normal(b)
    if a == b:
        return True
    if re.fullmatch(r"#[0-9a-f]{6}", a) and re.fullmatch(r"#[0-9a-f]{6}", b):
        return all(abs(int(a[i:i + 2], 16) - int(b[i:i + 2], 16)) <= 1 for i in (1, 3, 5))
    return False


def browser_answer(chromium, base, name, scripts):
    plain = chromium.measure(f"{base}/p/{name}", scripts)
    marked = chromium.measure(f"{base}/s/{name}", scripts)
    for load in (plain, marked):
        if load["status"] != 200:
            raise RuntimeError(f"HTTP status {load['status']}")
    if plain["viewport"] != "1280x800" or plain["dark"]:
        raise RuntimeError(f"environment is {plain['viewport']}, dark={plain['dark']}")
    # The text colour always has a value; the sentinel tells whether the page gave it one. A
    # background the page does not set stays transparent, so the plain load says that itself.
    text = None if marked["color"] == SENTINEL_TEXT else plain["text"]
    bg = plain["bg"]
    return {"text": text, "bg": bg, "raw": plain}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("pages", nargs="?", default=str(HERE / "pages"),
                        help="folder of pages (*.html; other files are served beside them)")
    parser.add_argument("--fetch", required=True, help="the quelmo_fetch_page program")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--only", default="", help="only pages whose name contains this")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--json", help="also write every answer to this file")
    args = parser.parse_args()

    pages_dir = Path(args.pages).resolve()
    pages = sorted(p for p in pages_dir.rglob("*.html") if args.only in p.name)
    if not pages:
        sys.exit(f"no pages in {pages_dir}")

    work = Path(tempfile.mkdtemp(prefix="quelmo-browser-compare."))
    work.chmod(0o755)  # nginx's workers read it as an ordinary user
    nginx = chromium = None
    try:
        www = work / "www"
        www.mkdir()
        shutil.copytree(pages_dir, www / "p")
        shutil.copytree(pages_dir, www / "s")
        for page in (www / "s").rglob("*.html"):
            page.write_bytes(with_sentinel(page.read_bytes()))
        modules, versions = install_frameworks(work / "npm", pages)
        (www / "npm").symlink_to(modules)
        nginx = Nginx(work, www)
        nginx.start()
        base = f"http://127.0.0.1:{nginx.port}"
        chromium = Chromium(args.chromium, work / "chromium-profile")
        print(f"browser: {chromium.version}; frameworks: {', '.join(versions)}")
        print(f"pages: {pages_dir} ({len(pages)}), served at {base}/p/")

        results = []
        for page in pages:
            name = page.relative_to(pages_dir).as_posix()
            kind = page.name.split("-", 1)[0]
            if kind not in KINDS:
                kind = "other"
            row = {"page": name, "kind": kind}
            try:
                row["browser"] = browser_answer(chromium, base, name, scripts=False)
                if kind in OUT_OF_REACH:
                    row["eye"] = browser_answer(chromium, base, name, scripts=True)
            except Exception as e:  # one broken page must not end the run
                row["browser_error"] = str(e)
            row["program"] = program_answer(args.fetch, f"{base}/p/{name}")
            b, q = row.get("browser"), row["program"]
            row["agree"] = (b is not None and "text" in q and same(b["text"], q["text"])
                            and same(b["bg"], q["bg"]))
            results.append(row)
            log(f"{'agree' if row['agree'] else 'DIFFER'}  {name}")
        report(results)
        if args.json:
            Path(args.json).write_text(json.dumps(results, indent=1))
    finally:
        if chromium:
            chromium.close()
        if nginx:
            nginx.stop()
        if args.keep:
            log("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def show(value):
    return normal(value) or "none"


def report(results):
    print()
    print("Disagreements (browser, scripts off | program):")
    for r in results:
        if r["agree"]:
            continue
        b, q = r.get("browser"), r["program"]
        browser = (f"text={show(b['text'])} bgcolor={show(b['bg'])}" if b
                   else f"error: {r['browser_error']}")
        program = (f"text={show(q['text'])} bgcolor={show(q['bg'])}" if "text" in q
                   else f"error: {q['error']}")
        if "text" in q and not q["ok"]:
            program += f" (failed: {q['error']})"
        print(f"  [{r['kind']}] {r['page']}\n      browser {browser}\n      program {program}")
        if b and b["raw"]["unparsed"]:
            print(f"      note: the canvas did not read {b['raw']['unparsed']}")
    eye_rows = [r for r in results if "eye" in r]
    if eye_rows:
        print()
        print("Out of reach, against the browser with scripts on (what the eye sees) | program:")
        for r in eye_rows:
            e, q = r["eye"], r["program"]
            program = (f"text={show(q['text'])} bgcolor={show(q['bg'])}" if "text" in q
                       else f"error: {q['error']}")
            print(f"  [{r['kind']}] {r['page']}\n      browser text={show(e['text'])} "
                  f"bgcolor={show(e['bg'])}\n      program {program}")
    print()
    print("Agreement per kind (equal per 8-bit channel within 1; none = empty field):")
    kinds = [k for k in list(KINDS) + ["other"] if any(r["kind"] == k for r in results)]
    for k in kinds:
        rows = [r for r in results if r["kind"] == k]
        agree = sum(r["agree"] for r in rows)
        note = "  (out of reach, not in the total)" if k in OUT_OF_REACH else ""
        print(f"  {k:7} {agree:3}/{len(rows):<3} {KINDS.get(k, 'without a known prefix')}{note}")
        if k in OUT_OF_REACH:
            eye = sum(1 for r in rows if "eye" in r and "text" in r["program"]
                      and same(r["eye"]["text"], r["program"]["text"])
                      and same(r["eye"]["bg"], r["program"]["bg"]))
            print(f"  {'':7} {eye:3}/{len(rows):<3} the same pages against the browser with "
                  "scripts on (what the eye sees)")
    counted = [r for r in results if r["kind"] not in OUT_OF_REACH]
    agree = sum(r["agree"] for r in counted)
    share = 100.0 * agree / len(counted) if counted else 0.0
    print(f"  {'all':7} {agree:3}/{len(counted):<3} {share:.0f}% (out-of-reach kinds left out)")


if __name__ == "__main__":
    main()
