#!/usr/bin/python3
"""Reads the running Quelmo window through the accessibility bus (AT-SPI), as a screen reader does.

  a11y_read.py enable      turn the desktop's accessibility on, as a screen reader does at start
  a11y_read.py check PID   read the window of process PID and check what a screen reader hears

Exits 0 when every check holds; otherwise prints what was heard and exits 1.
"""
import re
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

# The verdicts, then for each level the pair fails the nearest passing text and background
# colours (none reaches AAA as a background to #777777 or #767676 text).
FAIL_447 = ("コントラスト比 4.47:1 — 通常の文字 AA 不合格 / AAA 不合格、"
            "大きな文字 AA 合格 / AAA 不合格\n"
            "AA: 文字色 #767676 / 背景色 #060606\n"
            "AAA: 文字色 #595959 / 背景色 届きません")
PASS_454 = ("コントラスト比 4.54:1 — 通常の文字 AA 合格 / AAA 不合格、"
            "大きな文字 AA 合格 / AAA 合格\n"
            "AAA: 文字色 #595959 / 背景色 届きません")
ALL_21 = ("コントラスト比 21.00:1 — 通常の文字 AA 合格 / AAA 合格、"
          "大きな文字 AA 合格 / AAA 合格")

# What a screen reader announces for each control: (role, name), each exactly once.
EXPECTED = [
    ("text", "赤(R)"), ("text", "緑(G)"), ("text", "青(B)"), ("push button", "RGB->"),
    ("combo box", "アドレス"), ("combo box", "文字サイズ"), ("text", "COLOR"),
    ("text", "BGCOLOR"), ("text", "HTML"), ("text", "文字入力"),
]
# The group titles that the fields used to be announced by.
GROUP_TITLES = {"RGB10進数表示", "HTMLOUT"}

failures = []


def fail(message):
    failures.append(message)
    print("FAILED:", message, file=sys.stderr)


def enable():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for prop in ("IsEnabled", "ScreenReaderEnabled"):
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", prop, GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 10000, None)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find_app(pid, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except GLib.Error:
                pass
        time.sleep(0.2)
    return None


def heard(app):
    return [(n.getRoleName(), n.name, n.description) for n in walk(app)]


def contrast_panel(app):
    for node in walk(app):
        if node.getRoleName() == "status bar":
            for child in walk(node):
                if child.getRoleName() == "label" and re.fullmatch(r"\d+\.\d:1", child.name or ""):
                    return child
    return None


def expect_panel(app, name, description, seconds=10):
    deadline = time.monotonic() + seconds
    while True:
        panel = contrast_panel(app)
        got = (panel.name, panel.description) if panel else None
        if got == (name, description):
            return
        if time.monotonic() > deadline:
            fail(f"contrast panel: expected {(name, description)}, heard {got}")
            return
        time.sleep(0.1)


def control(app, role, name):
    for node in walk(app):
        if node.getRoleName() == role and node.name == name:
            return node
    return None


def type_into(app, role, name, text):
    """Focuses a control through the accessibility bus and types into it on the keyboard."""
    node = control(app, role, name)
    if node is None:
        fail(f"no {role} named {name}")
        return
    node.queryComponent().grabFocus()
    deadline = time.monotonic() + 10
    while not node.getState().contains(pyatspi.STATE_FOCUSED):
        if time.monotonic() > deadline:
            fail(f"{role} {name} did not take the focus")
            return
        time.sleep(0.05)
    subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)


def check(pid):
    app = find_app(pid)
    if app is None:
        fail(f"no application of process {pid} on the accessibility bus")
        return
    nodes = heard(app)

    for role, name in EXPECTED:
        count = sum(1 for r, n, _ in nodes if (r, n) == (role, name))
        if count != 1:
            fail(f"{role} named {name}: heard {count} times, expected once")
    for role, name, _ in nodes:
        if role in ("text", "combo box", "push button") and name in GROUP_TITLES:
            fail(f"a {role} is still announced by its group's title {name}")
        if role in ("text", "combo box", "push button") and not name:
            # Scroll areas inside the boxes are fillers; every control itself has a name.
            fail(f"a {role} has no name")

    # No colour chosen yet: the box's system colours, black on white.
    expect_panel(app, "21.0:1", ALL_21)
    # A failing grey, then the grey one step darker that passes AA for normal text.
    type_into(app, "text", "COLOR", "#777777")
    expect_panel(app, "4.4:1", FAIL_447)
    type_into(app, "text", "COLOR", "#767676")
    expect_panel(app, "4.5:1", PASS_454)

    if failures:
        print("--- heard (role, name, description):", file=sys.stderr)
        for role, name, description in heard(app):
            if name or description:
                print(f"  {role}: {name!r} {description!r}", file=sys.stderr)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "enable":
        enable()
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        check(int(sys.argv[2]))
        return 1 if failures else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
