"""The person at a private GNOME desktop (tests/support/gnome_portal.sh), as
the real-portal tests need one: reads the portal's "Remote desktop" dialog as
a screen reader does (tests/support/dialog_state.py) and answers it from the
keyboard, a keyboard of its own made through mutter's RemoteDesktop on the
full session bus. Never through the program under test.

The portal's backend (GTK 4.8) crashes when the screen reader looks at a
dialog while GTK takes it down: once the dialog is answered, and when the
program's session ends with it. So after the last key the person does not
look at the dialog again; they learn the answer landed from
xdg-desktop-portal itself (a plain GLib service), whose request objects
live until the backend answered and whose session objects until the
backend closed the session."""
import json
import subprocess
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import dbus

from linux_backends import wait_until

DIALOG_STATE = Path(__file__).resolve().parents[1] / "support" / "dialog_state.py"
TITLE = "Remote desktop"
SHARE_SWITCH = "Allow remote interaction"
TAB, SPACE, ESCAPE, SHIFT, ALT = 15, 57, 1, 42, 56
KEY_S, KEY_C = 31, 46
MAX_TABS = 8
KEY_WAIT = 20
PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_OBJECTS = "/org/freedesktop/portal/desktop"


class DesktopUser:
    def __init__(self, env):
        self.env = env
        self.bus = dbus.bus.BusConnection(env["DBUS_SESSION_BUS_ADDRESS"])
        desktop = self.bus.get_object("org.gnome.Mutter.RemoteDesktop",
                                      "/org/gnome/Mutter/RemoteDesktop")
        path = desktop.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
        self.session = dbus.Interface(self.bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                      "org.gnome.Mutter.RemoteDesktop.Session")
        self.session.Start()
        # Mutter loses the first key of a new virtual keyboard; a Shift press
        # and release brings the keyboard in without typing anything.
        self.tap(SHIFT)

    def close(self):
        self.session.Stop()
        self.bus.close()

    def key(self, code, down):
        self.session.NotifyKeyboardKeycode(dbus.UInt32(code), dbus.Boolean(down))

    def tap(self, code, *modifiers):
        for modifier in modifiers:
            self.key(modifier, True)
        self.key(code, True)
        self.key(code, False)
        for modifier in reversed(modifiers):
            self.key(modifier, False)

    def dialogs(self):
        """Every showing "Remote desktop" window, as dialog_state.py reads it."""
        done = subprocess.run(["/usr/bin/python3", str(DIALOG_STATE), TITLE], env=self.env,
                              capture_output=True, text=True, timeout=30)
        return [json.loads(line) for line in done.stdout.splitlines() if line]

    def dialog(self):
        """The active dialog once something in it has the focus, else None."""
        active = [d for d in self.dialogs() if d["active"] and d["focused"]]
        return active[0] if active else None

    def wait_for_dialog(self, timeout=30):
        dialog = wait_until(self.dialog, timeout, step=0.1)
        if not dialog:
            raise AssertionError(f"no {TITLE} dialog came up: {self.dialogs()}")
        return dialog

    def press(self, reached, code, *modifiers):
        """Presses the key once and waits until `reached()` holds. Once only:
        a second press after a slow first one would undo it (the switch)."""
        self.tap(code, *modifiers)
        return wait_until(reached, KEY_WAIT, step=0.1)

    def focused(self):
        return (self.dialog() or {}).get("focused")

    def portal_objects(self, kind):
        """The portal's live objects of `kind` ("request" or "session"), at
        PORTAL_OBJECTS/kind/SENDER/TOKEN."""
        def children(path):
            try:
                xml = self.bus.get_object(PORTAL, path, introspect=False).Introspect(
                    dbus_interface="org.freedesktop.DBus.Introspectable")
            except dbus.DBusException:
                return []
            nodes = ElementTree.fromstring(xml).findall("node")
            return [f"{path}/{node.get('name')}" for node in nodes]
        senders = children(f"{PORTAL_OBJECTS}/{kind}")
        return [leaf for sender in senders for leaf in children(sender)]

    def answer(self, code, *modifiers, ends_session):
        """Presses the dialog's last key and waits until the backend has
        answered the program and, if the answer ends its session, closed
        that too: only then may the dialog be looked for again."""
        def landed():
            return not self.portal_objects("request") and not (
                ends_session and self.portal_objects("session"))
        if not self.portal_objects("request"):
            raise AssertionError("no request is waiting for the dialog's answer")
        if not self.press(landed, code, *modifiers):
            raise AssertionError(f"the answer did not land: requests "
                                 f"{self.portal_objects('request')}, "
                                 f"sessions {self.portal_objects('session')}")

    def consent(self):
        """Turns "Allow remote interaction" on and presses Share (Alt+S)."""
        self.wait_for_dialog()
        # Tab by Tab (the monitors come first, one stop each), each waited
        # for, until the switch's row has the focus.
        for _ in range(MAX_TABS):
            focused = self.focused()
            if focused and focused[:2] == ["list item", SHARE_SWITCH]:
                break
            if not self.press(lambda: self.focused() not in (None, focused), TAB):
                raise AssertionError(f"Tab moved nothing: {self.dialogs()}")
        else:
            raise AssertionError(f"Tab did not reach the switch: {self.dialogs()}")
        if not self.press(lambda: SHARE_SWITCH in (self.dialog() or {}).get("checked", []), SPACE):
            raise AssertionError(f"the switch did not turn on: {self.dialogs()}")
        self.answer(KEY_S, ALT, ends_session=False)

    def share_without_interaction(self):
        """Presses Share with the switch left off: a screen cast, no devices,
        which the program takes for a refusal and ends its session."""
        dialog = self.wait_for_dialog()
        if dialog["checked"]:
            raise AssertionError(f"the switch was on from the start: {dialog}")
        self.answer(KEY_S, ALT, ends_session=True)

    def cancel(self):
        """Presses Cancel (Alt+C); the program ends its session."""
        self.wait_for_dialog()
        self.answer(KEY_C, ALT, ends_session=True)
