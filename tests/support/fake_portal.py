#!/usr/bin/python3
"""A desktop portal of our own for tests: org.freedesktop.portal.Desktop with
the RemoteDesktop and ScreenCast interfaces as xdg-desktop-portal documents
them, and no real desktop behind it.

    fake_portal.py --log FILE [--deny] [--size WIDTHxHEIGHT] [--position X,Y]

Each request is a Request object at the documented path
(/org/freedesktop/portal/desktop/request/SENDER/TOKEN) whose Response signal
is emitted before the method returns, as a fast portal may do: a client that
subscribes only after its call misses it. Sessions live at
.../session/SENDER/TOKEN with Close. Start answers 0 with one monitor stream
(node 42), or 1 (refused) under --deny. Every Notify* call on a started
session is written to the log as one JSON line {"call": NAME, "args": [...]}
(options as a dictionary first); anything that breaks the documented
sequence is logged as {"error": TEXT} and answered with a D-Bus error.
"""
import argparse
import json
import signal
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
REMOTE = "org.freedesktop.portal.RemoteDesktop"
CAST = "org.freedesktop.portal.ScreenCast"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
STREAM_NODE = 42


def plain(value):
    """A D-Bus value as plain JSON data."""
    if isinstance(value, (dbus.Boolean,)):
        return bool(value)
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Double, float)):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, str)):
        return str(value)
    return int(value)


class PortalError(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.portal.Error.Failed"


class Request(dbus.service.Object):
    @dbus.service.method(REQUEST)
    def Close(self):
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.path = path
        self.portal = portal
        self.devices = None
        self.sources = None
        self.started = False

    @dbus.service.method(SESSION)
    def Close(self):
        self.portal.record({"call": "Close"})
        self.portal.sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


def escaped(sender):
    return sender.lstrip(":").replace(".", "_")


class Portal(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, PATH)
        self.bus = bus
        self.options = options
        self.sessions = {}
        self.log = open(options.log, "a", buffering=1)

    def record(self, entry):
        self.log.write(json.dumps(entry) + "\n")

    def fail(self, text):
        self.record({"error": text})
        raise PortalError(text)

    def answer(self, sender, options, response, results):
        token = options.get("handle_token")
        if not token:
            self.fail("no handle_token")
        path = f"{PATH}/request/{escaped(sender)}/{token}"
        request = Request(self.bus, path)
        request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
        request.remove_from_connection()
        return dbus.ObjectPath(path)

    def session(self, handle, sender, started=None):
        session = self.sessions.get(str(handle))
        if session is None or not str(handle).startswith(f"{PATH}/session/{escaped(sender)}/"):
            self.fail(f"unknown session {handle}")
        if started is not None and session.started != started:
            self.fail(f"session {handle} {'not ' if started else ''}started")
        return session

    # org.freedesktop.DBus.Properties, for the interfaces' version.
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        versions = {REMOTE: dbus.UInt32(2), CAST: dbus.UInt32(4)}
        if name != "version" or interface not in versions:
            raise dbus.DBusException("no such property",
                                     name="org.freedesktop.DBus.Error.UnknownProperty")
        return versions[interface]

    @dbus.service.method(REMOTE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        token = options.get("session_handle_token")
        if not token:
            self.fail("no session_handle_token")
        path = f"{PATH}/session/{escaped(sender)}/{token}"
        self.sessions[path] = Session(self.bus, path, self)
        return self.answer(sender, options, 0, {"session_handle": dbus.String(path)})

    @dbus.service.method(REMOTE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, handle, options, sender=None):
        self.session(handle, sender, started=False).devices = int(options.get("types", 7))
        return self.answer(sender, options, 0, {})

    @dbus.service.method(CAST, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectSources(self, handle, options, sender=None):
        self.session(handle, sender, started=False).sources = int(options.get("types", 1))
        return self.answer(sender, options, 0, {})

    @dbus.service.method(REMOTE, in_signature="osa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Start(self, handle, parent_window, options, sender=None):
        session = self.session(handle, sender, started=False)
        if session.devices is None:
            self.fail("Start before SelectDevices")
        self.record({"call": "Start", "devices": session.devices, "sources": session.sources})
        if self.options.deny:
            return self.answer(sender, options, 1, {})
        session.started = True
        width, height = self.options.size
        x, y = self.options.position
        stream = dbus.Struct((dbus.UInt32(STREAM_NODE), dbus.Dictionary({
            "position": dbus.Struct((dbus.Int32(x), dbus.Int32(y))),
            "size": dbus.Struct((dbus.Int32(width), dbus.Int32(height))),
            "source_type": dbus.UInt32(1),
        }, signature="sv")))
        streams = dbus.Array([stream], signature="(ua{sv})") if session.sources else \
            dbus.Array([], signature="(ua{sv})")
        return self.answer(sender, options, 0, {"devices": dbus.UInt32(session.devices),
                                                "streams": streams})

    def notified(self, name, handle, sender, options, *args):
        self.session(handle, sender, started=True)
        self.record({"call": name, "args": [plain(options), *[plain(a) for a in args]]})

    @dbus.service.method(REMOTE, in_signature="oa{sv}dd", sender_keyword="sender")
    def NotifyPointerMotion(self, handle, options, dx, dy, sender=None):
        self.notified("NotifyPointerMotion", handle, sender, options, dx, dy)

    @dbus.service.method(REMOTE, in_signature="oa{sv}udd", sender_keyword="sender")
    def NotifyPointerMotionAbsolute(self, handle, options, stream, x, y, sender=None):
        if stream != STREAM_NODE:
            self.fail(f"unknown stream {stream}")
        self.notified("NotifyPointerMotionAbsolute", handle, sender, options, stream, x, y)

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", sender_keyword="sender")
    def NotifyPointerButton(self, handle, options, button, state, sender=None):
        self.notified("NotifyPointerButton", handle, sender, options, button, state)

    @dbus.service.method(REMOTE, in_signature="oa{sv}dd", sender_keyword="sender")
    def NotifyPointerAxis(self, handle, options, dx, dy, sender=None):
        self.notified("NotifyPointerAxis", handle, sender, options, dx, dy)

    @dbus.service.method(REMOTE, in_signature="oa{sv}ui", sender_keyword="sender")
    def NotifyPointerAxisDiscrete(self, handle, options, axis, steps, sender=None):
        self.notified("NotifyPointerAxisDiscrete", handle, sender, options, axis, steps)

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", sender_keyword="sender")
    def NotifyKeyboardKeycode(self, handle, options, keycode, state, sender=None):
        self.notified("NotifyKeyboardKeycode", handle, sender, options, keycode, state)

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", sender_keyword="sender")
    def NotifyKeyboardKeysym(self, handle, options, keysym, state, sender=None):
        self.notified("NotifyKeyboardKeysym", handle, sender, options, keysym, state)


def pair(text, separator):
    first, second = text.split(separator)
    return int(first), int(second)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--deny", action="store_true")
    parser.add_argument("--size", type=lambda t: pair(t, "x"), default=(1920, 1080))
    parser.add_argument("--position", type=lambda t: pair(t, ","), default=(0, 0))
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, options)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)  # noqa: F841
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    portal.log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
