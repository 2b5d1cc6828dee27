#!/usr/bin/python3
"""End to end: tuvane-input through the real desktop portal, as a sandboxed
host runs it.

Each suite starts a private headless GNOME desktop with xdg-desktop-portal
and its GNOME backend (tests/support/gnome_portal.sh). The program's session
bus is the filtering proxy a Flatpak puts there, so mutter's own interfaces
are hidden from it and the portal is its only way in. The portal asks
before it lets anything through: the test plays the person at the desktop
(desktop_user.py), who reads the "Remote desktop" dialog and answers it from
a keyboard of their own. The probe window and foot show what arrived.

    gnome_portal_test.py --injector build/input/tuvane-input --probe build/.../wayland_probe
"""
import argparse
import json
import shutil
import subprocess
import sys
import re
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import gnome_test  # noqa: E402
from desktop_user import DesktopUser  # noqa: E402
from gnome_test import AXES, DisplayConfig, FootReceiver, Probe  # noqa: E402
from linux_backends import BUTTONS, KEYS, wait_until  # noqa: E402
from servers import PrivateServer  # noqa: E402

ARGS = None


class PortalSuite(unittest.TestCase):
    """One desktop, one person and, where a suite asks for them, a probe
    window filling the monitor and a foot terminal."""
    options = ()

    @classmethod
    def setUpClass(cls):
        folder = tempfile.mkdtemp(prefix="tuvane-gnome-portal-test-")
        cls.addClassCleanup(shutil.rmtree, folder, ignore_errors=True)
        cls.server = PrivateServer("gnome_portal", folder=folder, options=list(cls.options))
        cls.addClassCleanup(cls.server.stop)
        cls.env = cls.server.env
        cls.sandbox = dict(cls.env, DBUS_SESSION_BUS_ADDRESS=cls.env["SANDBOX_BUS_ADDRESS"])
        cls.user = DesktopUser(cls.env)
        cls.addClassCleanup(cls.user.close)

    def inject(self, answer):
        """A running tuvane-input whose dialog the person answered with
        `answer` (DesktopUser.consent, .cancel, ...)."""
        injector = gnome_test.Injector(self.sandbox)
        self.addCleanup(injector.close)
        answer(self.user)
        return injector

    def finish(self, injector, limit=30):
        status, out, err = injector.finish(limit)
        self.assertEqual((status, out, err), (0, b"", b""))


class ConsentTest(PortalSuite):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.probe = Probe(cls.env)
        cls.addClassCleanup(cls.probe.stop)

    def expect(self, mark, prefix, count, timeout=10):
        return wait_until(lambda: len(self.probe.since(mark, prefix)) >= count and
                          self.probe.since(mark, prefix), timeout) or self.probe.since(mark, prefix)

    def test_pointer_fractions_land_on_the_monitors_pixels(self):
        before_consent = self.probe.mark()
        injector = self.inject(DesktopUser.consent)
        # Each target differs from the one before, and the first from the
        # centre: the pointer rests there (mutter starts it there, and the
        # click test leaves it there), and the dialog closing over it or the
        # session's first zero motion can report it after the mark, so a
        # move to the centre first could pass without arriving.
        cases = [((0, 0), (0, 0)), ((0.5, 0.5), (960, 540)), ((0.25, 0.75), (480, 810)),
                 ((1, 1), (1919, 1079)), ((1.5, -3), (1919, 0)), ((0.001, 0.999), (1, 1078))]
        for (x, y), pixel in cases:
            mark = self.probe.mark()
            injector.send({"t": "mouseMove", "x": x, "y": y})
            # On failure, everything the probe saw since the dialog came up.
            self.assertTrue(wait_until(lambda: pixel in self.probe.positions(mark)[-1:], 5),
                            f"{x},{y}: {self.probe.since(mark)} (since the dialog: "
                            f"{self.probe.since(before_consent)})")
        self.finish(injector)

    def test_a_click_and_the_wheel(self):
        injector = self.inject(DesktopUser.consent)
        mark = self.probe.mark()
        injector.send({"t": "mouseDown", "x": 0.5, "y": 0.5, "button": "right", "mods": ["shift"]},
                      {"t": "mouseUp", "x": 0.5, "y": 0.5, "button": "right", "mods": ["shift"]})
        self.assertEqual(self.expect(mark, "button", 2),
                         [f"button {BUTTONS['right']} 1 shift", f"button {BUTTONS['right']} 0 shift"])
        mark = self.probe.mark()
        # The host's positive vertical scrolls up: Wayland's negative.
        injector.send({"t": "wheel", "dy": 30})
        axes = self.expect(mark, "axis ", 1)
        self.assertEqual([AXES[line.split()[1]] for line in axes], ["vertical"])
        self.assertLess(float(axes[0].split()[2]), 0)
        self.finish(injector)

    def test_named_keys_carry_exactly_their_modifiers(self):
        injector = self.inject(DesktopUser.consent)
        cases = [("a", ["control", "shift"], "shift+control"), ("Escape", [], "-"),
                 ("Home", ["alt"], "alt"), ("Enter", ["shift", "alt"], "shift+alt"),
                 ("Left", ["control"], "control")]
        for name, mods, seen in cases:
            mark = self.probe.mark()
            injector.send({"t": "keyDown", "key": name, "mods": mods},
                          {"t": "keyUp", "key": name, "mods": mods})
            code = KEYS[name]
            keys = [line for line in self.expect(mark, "key ", 2 + 4 * len(mods))
                    if line.split()[1] == str(code)]
            self.assertEqual(keys, [f"key {code} 1 {seen}", f"key {code} 0 {seen}"], name)
        self.finish(injector)


class TextTest(PortalSuite):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.foot = FootReceiver(cls.env, cls.server.folder)
        cls.addClassCleanup(cls.foot.stop)

    def test_text_arrives_exactly_and_what_the_layout_lacks_is_left_out(self):
        injector = self.inject(DesktopUser.consent)
        ascii_text = "".join(chr(c) for c in range(0x20, 0x7F))
        # The us keymap has no é and no emoji: they are left out, nothing
        # typed in their place.
        injector.send({"t": "text", "text": f"{ascii_text}\nTab\there, 5€ ±1, café 😀!\n#end\n"})
        self.assertEqual(self.foot.typed("#end\n"),
                         f"{ascii_text}\nTab\there, 5€ ±1, caf !\n#end\n")
        self.finish(injector)


class RefusalTest(PortalSuite):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.probe = Probe(cls.env)
        cls.addClassCleanup(cls.probe.stop)

    def test_a_refusal_posts_nothing_and_reads_everything(self):
        commands = [{"t": "mouseMove", "x": 0.25, "y": 0.75},
                    {"t": "mouseDown", "x": 0.25, "y": 0.75}, {"t": "mouseUp", "x": 0.25, "y": 0.75},
                    {"t": "keyDown", "key": "Tab"}, {"t": "keyUp", "key": "Tab"},
                    {"t": "text", "text": "refused"}] * 200
        for answer in (DesktopUser.cancel, DesktopUser.share_without_interaction):
            with self.subTest(answer=answer.__name__):
                mark = self.probe.mark()
                injector = self.inject(answer)
                started = time.monotonic()
                injector.send(*commands)
                self.finish(injector)
                self.assertLess(time.monotonic() - started, 10)
                posted = [line for line in self.probe.since(mark)
                          if line.split()[0] in ("key", "button", "axis")]
                self.assertEqual(posted, [])
                self.assertNotIn((480, 810), self.probe.positions(mark))


class BusWatch:
    """dbus-monitor on the full session bus: the portal's Session.Closed
    signals and the program's Notify calls, in the order the bus saw them."""

    def __init__(self, env):
        self.process = subprocess.Popen(
            ["dbus-monitor", "--session", "interface=org.freedesktop.portal.Session",
             "interface=org.freedesktop.portal.RemoteDesktop"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.seen = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            member = re.search(r"member=(\w+)", line)
            if member and ("method call" in line or "signal" in line):
                with self.lock:
                    self.seen.append(member.group(1))

    def members(self):
        with self.lock:
            return list(self.seen)

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class ClosedByTheDesktopTest(PortalSuite):
    # Two monitors: the one the person shares can be switched off, and
    # mutter then ends the screen cast and the remote desktop session with
    # it; the portal tells the program with Session.Closed.
    options = ("--size", "1920x1080,1280x720")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.probe = Probe(cls.env)
        cls.addClassCleanup(cls.probe.stop)

    def test_the_rest_is_read_and_dropped(self):
        watch = BusWatch(self.env)
        self.addCleanup(watch.stop)
        injector = self.inject(DesktopUser.consent)
        mark = self.probe.mark()
        injector.send({"t": "mouseDown", "x": 0.5, "y": 0.5}, {"t": "keyDown", "key": "Left"})
        self.assertTrue(wait_until(lambda: watch.members().count("NotifyKeyboardKeycode") >= 3,
                                   10), watch.members())
        # The dialog offers the primary monitor, Meta-0, first and selected;
        # the person shares it and now switches it off.
        DisplayConfig(self.env).place([("Meta-1", "1280x720@60.000", 0)], "Meta-1")
        self.assertTrue(wait_until(lambda: "Closed" in watch.members(), 10),
                        f"Meta-0 off, no Session.Closed: {watch.members()}")
        started = time.monotonic()
        injector.send(*[{"t": "text", "text": "dropped"}, {"t": "mouseUp", "x": 0.5, "y": 0.5},
                        {"t": "keyUp", "key": "Left"}] * 300)
        self.finish(injector)
        self.assertLess(time.monotonic() - started, 10)
        after = watch.members()[watch.members().index("Closed") + 1:]
        # A call already on its way when the signal came may still arrive;
        # nothing after the program has seen it.
        self.assertLessEqual(len([m for m in after if m.startswith("Notify")]), 1, after)
        # Nothing is left held: the program can no longer release what it
        # pressed, so the desktop must, when the session's devices go. The
        # probe has the keyboard focus whichever monitor it is on; the press
        # of the mouse button may have landed outside it.
        press, release = f"key {KEYS['Left']} 1 -", f"key {KEYS['Left']} 0 -"
        lines = wait_until(lambda: release in self.probe.since(mark) and self.probe.since(mark),
                           10) or self.probe.since(mark)
        self.assertIn(press, lines)
        self.assertIn(release, lines[lines.index(press):], "Left is still held")


class SandboxTest(PortalSuite):
    def test_the_choice_of_the_portal_is_silent_and_quick(self):
        # Behind the proxy mutter's interfaces are hidden: the selector must
        # pass over them without waiting, and the dialog comes up at once.
        injector = gnome_test.Injector(self.sandbox)
        self.addCleanup(injector.close)
        self.user.wait_for_dialog()
        chosen = time.monotonic() - injector.started
        self.user.cancel()
        self.finish(injector)
        # The figure includes the screen reader's look (a process of its own).
        self.assertLess(chosen, 3, f"the dialog came up after {chosen:.2f} s")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--injector", required=True)
    parser.add_argument("--probe", required=True)
    ARGS, rest = parser.parse_known_args()
    gnome_test.ARGS = ARGS
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
