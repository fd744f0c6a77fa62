#!/usr/bin/python3
"""Drives the real program through the accessibility bus for the portal pick test: the one way
to press a button that works alike on X11 and on a Wayland compositor without input injection.
Talks to the accessibility bus over plain D-Bus, so that a press (which opens a modal dialog and
answers only when it closes) never waits for its reply.

usage: portal_drive.py enable
       portal_drive.py SCENARIO PID PLATFORM BACKEND_LOG
  SCENARIO  answer | cancel | refuse | never | none
  PLATFORM  x11 | wayland
"""
import subprocess
import sys
import time

import dbus

ACC = "org.a11y.atspi.Accessible"
STATE_SHOWING = 25
PICK_NAME = "スクリーンの色を取得"  # Qt's Japanese words for its pick button, without "(&P)"
DIALOG_TITLE = "色を選択"


def fail(message):
    print("FAILED:", message, file=sys.stderr)
    sys.exit(1)


def wait_until(what, seconds, probe):
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            fail(what)
        time.sleep(0.1)


class Node:
    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, name, path
        self.obj = bus.get_object(name, path, introspect=False)

    def call(self, interface, method, *args):
        return getattr(self.obj, method)(*args, dbus_interface=interface, timeout=10)

    def prop(self, interface, name):
        return self.call(dbus.PROPERTIES_IFACE, "Get", interface, name)

    def label(self):
        return str(self.prop(ACC, "Name"))

    def role(self):
        return str(self.call(ACC, "GetRoleName"))

    def showing(self):
        low = int(self.call(ACC, "GetState")[0])
        return bool(low & (1 << STATE_SHOWING))

    def children(self):
        return [Node(self.bus, str(n), p) for n, p in self.call(ACC, "GetChildren")]

    def text(self):
        return str(self.call("org.a11y.atspi.Text", "GetText", 0, -1))

    def press(self):
        # A press that opens a modal dialog answers when the dialog closes: do not wait.
        self.obj.DoAction(0, dbus_interface="org.a11y.atspi.Action", ignore_reply=True)

    def walk(self):
        yield self
        for child in self.children():
            try:
                yield from child.walk()
            except dbus.exceptions.DBusException:
                pass  # a node that went away while we read


def a11y_bus():
    session = dbus.SessionBus()
    address = session.call_blocking("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                    "GetAddress", "", [])
    return dbus.bus.BusConnection(str(address))


def enable():
    session = dbus.SessionBus()
    for prop in ("IsEnabled", "ScreenReaderEnabled"):
        session.call_blocking("org.a11y.Bus", "/org/a11y/bus", dbus.PROPERTIES_IFACE, "Set",
                              "ssv", ["org.a11y.Status", prop, dbus.Boolean(True)])


def find_app(bus, pid):
    def probe():
        root = Node(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
        for app in root.children():
            try:
                owner = bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                          "s", [app.name])
                if int(owner) == pid and app.children():
                    return app
            except dbus.exceptions.DBusException:
                pass
        return None
    return wait_until("the program does not show on the accessibility bus", 20, probe)


def find(app, role, name, exact=True, showing=True):
    for node in app.walk():
        try:
            if node.role() != role:
                continue
            label = node.label()
            if (label == name if exact else label.startswith(name)) and \
                    (not showing or node.showing()):
                return node
        except dbus.exceptions.DBusException:
            pass
    return None


def window(app, title):
    for node in app.children():
        try:
            if node.label() == title and node.showing():
                return node
        except dbus.exceptions.DBusException:
            pass
    return None


def field_text(app, name):
    node = find(app, "text", name)
    if node is None:
        fail("no field named " + name)
    return node.text()


def html_of(dialog):
    node = find(dialog, "text", "HTML:")
    if node is None:
        fail("the colour dialog has no HTML field")
    return node.text()


def clipboard_refusal(app):
    for top in app.children():
        try:
            if top.label() == "Quelmo" and top.showing() and \
                    find(top, "label", "クリップボード", exact=False) is not None:
                return find(top, "push button", "OK")
        except dbus.exceptions.DBusException:
            pass
    return None


def contrast_panel(main):
    for node in main.walk():
        try:
            if node.role() == "status bar":
                for child in node.walk():
                    if child.role() == "label" and child.label().endswith(":1"):
                        return child.label()
        except dbus.exceptions.DBusException:
            pass
    return None


def pick_log(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def escape(platform, dialog):
    if platform == "x11":
        subprocess.run(["xdotool", "key", "Escape"], check=True)
    else:
        # No input can be injected into a Wayland compositor from outside: its Cancel button.
        button = find(dialog, "push button", "キャンセル")
        if button is None:
            fail("the colour dialog has no Cancel button")
        button.press()


def scenario(kind, pid, platform, log):
    bus = a11y_bus()
    app = find_app(bus, pid)
    main = wait_until("no window Quelmo", 10, lambda: window(app, "Quelmo"))
    before = field_text(main, "COLOR")
    if contrast_panel(main) != "21.0:1":
        fail("the preview does not start black on white: %r" % contrast_panel(main))

    command = find(main, "push button", "文字色変更")
    if command is None:
        fail("no button 文字色変更")
    command.press()
    dialog = wait_until("the colour dialog did not open", 10, lambda: window(app, DIALOG_TITLE))
    initial = html_of(dialog)

    if kind == "none":
        # The probe answers within moments; after it the dialog shows what it will keep showing.
        time.sleep(2)
        ours = find(dialog, "push button", PICK_NAME, exact=False)
        if platform == "wayland" and ours is not None:
            fail("a pick button shows on Wayland without a portal")
        if platform == "x11" and ours is None:
            fail("Qt's own pick button does not show on X11 without a portal")
        escape(platform, dialog)
        wait_until("the dialog did not close", 10, lambda: window(app, DIALOG_TITLE) is None)
        if field_text(main, "COLOR") != before:
            fail("closing the dialog changed COLOR")
        print("ok: %s without a portal: pick button %s" % (platform, "shown" if ours else "absent"))
        return

    pick = wait_until("no pick button in the colour dialog", 10,
                      lambda: find(dialog, "push button", PICK_NAME, exact=False))
    # With the portal, one pick button: on X11 Qt's own (which reads the screen itself) gives
    # way to the portal's.
    shown = [n for n in dialog.walk() if n.role() == "push button"
             and n.label().startswith(PICK_NAME) and n.showing()]
    if len(shown) != 1:
        fail("%d pick buttons show in the colour dialog" % len(shown))
    pick.press()
    wait_until("the portal was not asked", 10, lambda: pick_log(log))
    parent = pick_log(log)[0]
    expected_parent = "pick [x11:" if platform == "x11" else "pick []"
    if not parent.startswith(expected_parent):
        fail("the portal was given the parent window %r" % parent)

    if kind == "answer":
        wait_until("the picked colour did not reach the dialog", 10,
                   lambda: html_of(dialog).lower() == "#336699")
        ok = find(dialog, "push button", "OK")
        if ok is None:
            fail("the colour dialog has no OK button")
        ok.press()
        wait_until("the dialog did not close", 10, lambda: window(app, DIALOG_TITLE) is None)
        wait_until("COLOR does not carry the picked colour", 10,
                   lambda: field_text(main, "COLOR") == "#336699")
        tag = field_text(main, "HTML")
        if platform == "wayland" and not tag:
            # weston's headless compositor has no seat, and without one no clipboard: the tag
            # rebuild says so in its error box. What is checked is that the rebuild ran.
            refused = wait_until("neither a tag nor the clipboard's refusal", 10,
                                 lambda: clipboard_refusal(app))
            refused.press()
            tag = "(none: no clipboard on a compositor without a seat)"
        elif 'COLOR="#336699"' not in tag:
            fail("the tag does not carry the picked colour: %r" % tag)
        # The contrast panel reads the preview's colours: #336699 on the window's white.
        wait_until("the preview does not show the picked colour", 10,
                   lambda: contrast_panel(main) == "5.9:1")
        print("ok: picked #336699 with parent %s; tag %s" % (parent, tag))
        return

    if kind in ("cancel", "refuse"):
        time.sleep(1)
        if html_of(dialog) != initial:
            fail("a %s pick changed the dialog's colour" % kind)
        message = find(dialog, "label", "画面の色を取得できません", exact=False)
        if kind == "cancel" and message is not None:
            fail("a cancelled pick shows a message")
        if kind == "refuse" and message is None:
            fail("a refused pick says nothing in the dialog")
        said = ", said: " + message.label() if message else ""
        escape(platform, dialog)
        wait_until("the dialog did not close", 10, lambda: window(app, DIALOG_TITLE) is None)
        if field_text(main, "COLOR") != before:
            fail("a %s pick changed COLOR" % kind)
        print("ok: %s pick changed nothing%s" % (kind, said))
        return

    if kind == "never":
        # The window keeps answering while the portal says nothing.
        for _ in range(10):
            start = time.monotonic()
            html_of(dialog)
            field_text(main, "COLOR")
            if time.monotonic() - start > 2:
                fail("the window was slow to answer while the pick is pending")
            time.sleep(0.2)
        escape(platform, dialog)
        wait_until("Escape did not close the dialog during a pending pick", 10,
                   lambda: window(app, DIALOG_TITLE) is None)
        if field_text(main, "COLOR") != before:
            fail("an unanswered pick changed COLOR")
        print("ok: unanswered pick; the window answered and the dialog closed")
        return
    fail("unknown scenario " + kind)


def main():
    if sys.argv[1] == "enable":
        enable()
        return
    kind, pid, platform, log = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    scenario(kind, pid, platform, log)


if __name__ == "__main__":
    main()
