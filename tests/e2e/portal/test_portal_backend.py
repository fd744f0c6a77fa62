#!/usr/bin/python3
"""A desktop portal back end for the tests: serves org.freedesktop.impl.portal.Screenshot (its
PickColor answers as the test says), org.freedesktop.impl.portal.Access (always granted), which
the frontend needs before it offers the Screenshot portal at all, and
org.freedesktop.impl.portal.Settings with the one setting org.freedesktop.appearance color-scheme.

usage: test_portal_backend.py MODE LOG [SCHEME]
  MODE  answer:R,G,B  a colour, each channel 0..1
        cancel        the user cancelled
        refuse        the pick ended another way (response 2)
        never         no answer at all
  LOG   every PickColor call is appended as one line: the parent window between brackets
  SCHEME  the color-scheme setting: 0 no preference (the default), 1 dark, 2 light
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.quelmotest"
PATH = "/org/freedesktop/portal/desktop"
SCREENSHOT = "org.freedesktop.impl.portal.Screenshot"
ACCESS = "org.freedesktop.impl.portal.Access"
SETTINGS = "org.freedesktop.impl.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"


class Backend(dbus.service.Object):
    def __init__(self, bus, mode, log, scheme):
        super().__init__(bus, PATH)
        self.mode = mode
        self.log = log
        self.scheme = scheme
        self.pending = []  # the callbacks of calls never answered, kept alive

    @dbus.service.method(SCREENSHOT, in_signature="ossa{sv}", out_signature="ua{sv}",
                         async_callbacks=("reply", "error"))
    def PickColor(self, handle, app_id, parent_window, options, reply, error):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write("pick [%s]\n" % parent_window)
        if self.mode.startswith("answer:"):
            r, g, b = (float(v) for v in self.mode[len("answer:"):].split(","))
            color = dbus.Struct((dbus.Double(r), dbus.Double(g), dbus.Double(b)), signature="ddd")
            reply(dbus.UInt32(0), dbus.Dictionary({"color": color}, signature="sv"))
        elif self.mode == "cancel":
            reply(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
        elif self.mode == "refuse":
            reply(dbus.UInt32(2), dbus.Dictionary({}, signature="sv"))
        else:
            self.pending.append((reply, error))

    @dbus.service.method(SCREENSHOT, in_signature="ossa{sv}", out_signature="ua{sv}")
    def Screenshot(self, handle, app_id, parent_window, options):
        return dbus.UInt32(2), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(ACCESS, in_signature="osssssa{sv}", out_signature="ua{sv}")
    def AccessDialog(self, handle, app_id, parent_window, title, subtitle, body, options):
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    def appearance(self):
        return dbus.Dictionary({"color-scheme": dbus.UInt32(self.scheme)}, signature="sv")

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        wanted = not namespaces or any(
            n == APPEARANCE or (n.endswith("*") and APPEARANCE.startswith(n[:-1]))
            for n in namespaces)
        result = {APPEARANCE: self.appearance()} if wanted else {}
        return dbus.Dictionary(result, signature="sa{sv}")

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        if namespace == APPEARANCE and key == "color-scheme":
            return dbus.UInt32(self.scheme, variant_level=1)
        raise dbus.exceptions.DBusException("no such setting",
                                            name="org.freedesktop.portal.Error.NotFound")

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SCREENSHOT and name == "version":
            return dbus.UInt32(2, variant_level=1)
        if interface == SETTINGS and name == "version":
            return dbus.UInt32(1, variant_level=1)
        raise dbus.exceptions.DBusException("no such property",
                                            name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == SCREENSHOT:
            return dbus.Dictionary({"version": dbus.UInt32(2)}, signature="sv")
        return dbus.Dictionary({}, signature="sv")


def main():
    mode, log = sys.argv[1], sys.argv[2]
    scheme = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = Backend(bus, mode, log, scheme)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del backend, name


if __name__ == "__main__":
    main()
