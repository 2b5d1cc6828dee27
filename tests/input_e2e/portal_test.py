#!/usr/bin/env python3
"""End to end: tuvane-input through a desktop portal.

A real xdg-desktop-portal needs a desktop and a user to consent, so each case
starts our own fake portal on a private session bus (tests/support/portal.sh)
and drives the built tuvane-input as the host does. The fake answers every
request with its Response signal before the method returns, so each case
also checks that the program listens before it calls. It logs every input
event it receives; the cases compare those with what the host asked for.

    portal_test.py --injector build/input/tuvane-input
"""
import argparse
import json
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from servers import PrivateServer  # noqa: E402
import launch  # noqa: E402
from linux_backends import (BUTTONS, KEYS,  # noqa: E402
                            assert_silent_and_quick_without_service, run_injector, wait_until)

ARGS = None
SHIFT, CONTROL, ALT, META = 42, 29, 56, 125
STREAM = 42
PRESSED, RELEASED = 1, 0
# What a session sends first, to have the compositor add its devices.
PRIMING = [("PointerMotion", 0.0, 0.0), ("KeyboardKeycode", SHIFT, PRESSED),
           ("KeyboardKeycode", SHIFT, RELEASED)]


class PortalCase(unittest.TestCase):
    portal_options = ("--size", "1280x720", "--position", "1920,0")

    def setUp(self):
        folder = tempfile.mkdtemp(prefix="tuvane-portal-test-")
        self.server = PrivateServer("portal", folder=folder, options=list(self.portal_options))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        self.addCleanup(self.server.stop)
        self.env = dict(self.server.env)
        self.env.pop("DISPLAY", None)
        self.log = self.server.folder / "events.log"

    def entries(self):
        return [json.loads(line) for line in self.log.read_text().splitlines() if line]

    def notified(self):
        """The Notify calls received so far, as (name, arguments after the options)."""
        return [(e["call"].removeprefix("Notify"), *e["args"][1:])
                for e in self.entries() if e.get("call", "").startswith("Notify")]

    def events(self):
        """The Notify calls after those that bring the devices in at start."""
        notified = self.notified()
        self.assertEqual(notified[:len(PRIMING)], PRIMING)
        return notified[len(PRIMING):]

    def run_injector(self, *commands, timeout=30):
        lines = b"".join(json.dumps(c).encode() + b"\n" for c in commands)
        self.assertEqual(run_injector(ARGS.injector, self.env, lines, timeout), (0, b"", b""))
        self.assertEqual([e for e in self.entries() if "error" in e], [])
        return self.events() if self.notified() else []


class ConsentedTest(PortalCase):
    def test_the_session_asks_for_a_keyboard_a_pointer_and_a_monitor(self):
        self.run_injector()
        self.assertEqual(self.notified(), PRIMING)
        self.assertEqual([e for e in self.entries() if "call" in e and "Notify" not in e["call"]],
                         [{"call": "Start", "devices": 3, "sources": 1}, {"call": "Close"}])

    def test_pointer_fractions_land_on_the_streams_pixels(self):
        cases = [((0.5, 0.5), (640, 360)), ((0, 0), (0, 0)), ((0.25, 0.75), (320, 540)),
                 ((1, 1), (1279, 719)), ((1.5, -3), (1279, 0)), ((0.001, 0.999), (1, 719))]
        events = self.run_injector(*({"t": "mouseMove", "x": x, "y": y} for (x, y), _ in cases))
        self.assertEqual(events, [("PointerMotionAbsolute", STREAM, float(px), float(py))
                                  for _, (px, py) in cases])

    def test_buttons_carry_exactly_their_modifiers(self):
        cases = [(None, [], []), ("right", ["shift"], [SHIFT]),
                 ("middle", ["control", "alt"], [CONTROL, ALT]),
                 ("left", ["shift", "control", "alt", "meta"], [SHIFT, CONTROL, ALT, META])]
        for button, mods, keys in cases:
            with self.subTest(button=button, mods=mods):
                self.log.write_text("")
                down = {"t": "mouseDown", "x": 0, "y": 0, "mods": mods}
                if button:
                    down["button"] = button
                events = self.run_injector(down, dict(down, t="mouseUp"))
                code = BUTTONS[button or "left"]
                around = [("KeyboardKeycode", k, PRESSED) for k in keys]
                after = [("KeyboardKeycode", k, RELEASED) for k in reversed(keys)]
                motion = ("PointerMotionAbsolute", STREAM, 0.0, 0.0)
                self.assertEqual(events, [*around, motion, ("PointerButton", code, PRESSED), *after,
                                          *around, motion, ("PointerButton", code, RELEASED),
                                          *after])

    def test_an_up_without_button_releases_the_held_right_button(self):
        at = {"x": 0.5, "y": 0.5}
        events = self.run_injector({"t": "mouseDown", "button": "right", **at},
                                   {"t": "mouseUp", **at}, {"t": "mouseDown", **at},
                                   {"t": "mouseUp", **at})
        buttons = [e[1:] for e in events if e[0] == "PointerButton"]
        self.assertEqual(buttons, [(BUTTONS["right"], PRESSED), (BUTTONS["right"], RELEASED),
                                   (BUTTONS["left"], PRESSED), (BUTTONS["left"], RELEASED)])

    def test_a_button_left_pressed_is_released_at_the_end(self):
        events = self.run_injector({"t": "mouseDown", "x": 0.5, "y": 0.5, "button": "middle"})
        self.assertEqual([e[1:] for e in events if e[0] == "PointerButton"],
                         [(BUTTONS["middle"], PRESSED), (BUTTONS["middle"], RELEASED)])

    def test_wheel_scrolls_exact_pixels_in_wayland_directions(self):
        # The host's positive dy scrolls up and positive dx left; Wayland's
        # positive axis values scroll down and right.
        cases = [({"dy": -106}, (0.0, 106.0)), ({"dy": 53}, (0.0, -53.0)),
                 ({"dx": 7}, (-7.0, 0.0)), ({"dx": -20, "dy": 3}, (20.0, -3.0))]
        events = self.run_injector(*({"t": "wheel", **deltas} for deltas, _ in cases))
        self.assertEqual([(e[0], abs(e[1]) if e[1] == 0 else e[1], e[2]) for e in events],
                         [("PointerAxis", *pixels) for _, pixels in cases])
        finished = [e["args"][0] for e in self.entries() if e.get("call") == "NotifyPointerAxis"]
        self.assertEqual(finished, [{"finish": True}] * len(cases))

    def test_the_73_keys_are_their_evdev_codes(self):
        # With Control, so that the one-character names are shortcuts rather
        # than text.
        commands = [{"t": t, "key": name, "mods": ["control"]}
                    for name in KEYS for t in ("keyDown", "keyUp")]
        events = self.run_injector(*commands)
        self.assertEqual(events, [event for code in KEYS.values() for state in (PRESSED, RELEASED)
                                  for event in (("KeyboardKeycode", CONTROL, PRESSED),
                                                ("KeyboardKeycode", code, state),
                                                ("KeyboardKeycode", CONTROL, RELEASED))])

    def test_named_keys_carry_exactly_their_modifiers(self):
        events = self.run_injector({"t": "keyDown", "key": "a", "mods": ["control", "shift"]},
                                   {"t": "keyUp", "key": "a", "mods": ["control", "shift"]},
                                   {"t": "keyDown", "key": "Escape"},
                                   {"t": "keyUp", "key": "Escape"})
        press = [("KeyboardKeycode", SHIFT, PRESSED), ("KeyboardKeycode", CONTROL, PRESSED)]
        release = [("KeyboardKeycode", CONTROL, RELEASED), ("KeyboardKeycode", SHIFT, RELEASED)]
        self.assertEqual(events, [*press, ("KeyboardKeycode", KEYS["a"], PRESSED), *release,
                                  *press, ("KeyboardKeycode", KEYS["a"], RELEASED), *release,
                                  ("KeyboardKeycode", KEYS["Escape"], PRESSED),
                                  ("KeyboardKeycode", KEYS["Escape"], RELEASED)])

    def test_text_goes_as_keysyms(self):
        # Capitals as their own keysyms (the compositor adds Shift), Latin-1
        # and other code points by their keysyms, a pair of surrogates as one
        # character, new line and tab as the Return and Tab keys.
        text = "Az é€😀\n\t"
        keysyms = [0x41, 0x7A, 0x20, 0xE9, 0x20AC, 0x0101F600, 0xFF0D, 0xFF09]
        events = self.run_injector({"t": "text", "text": text})
        self.assertEqual(events, [("KeyboardKeysym", k, s) for k in keysyms
                                  for s in (PRESSED, RELEASED)])


class SandboxTest(PortalCase):
    """As inside a Flatpak: the session bus is xdg-dbus-proxy, which closed
    the connection of a client that sent its whole handshake in one write,
    and every command was dropped without a word."""

    def test_through_the_proxy_the_portal_is_reached_and_events_posted(self):
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.env["SANDBOX_BUS_ADDRESS"]
        started = time.monotonic()
        events = self.run_injector({"t": "keyDown", "key": "Tab"}, {"t": "keyUp", "key": "Tab"},
                                   {"t": "text", "text": "hi"})
        self.assertEqual(events, [("KeyboardKeycode", KEYS["Tab"], PRESSED),
                                  ("KeyboardKeycode", KEYS["Tab"], RELEASED),
                                  *[("KeyboardKeysym", k, s) for k in (0x68, 0x69)
                                    for s in (PRESSED, RELEASED)]])
        # The whole run: the choice, the portal's requests, the devices'
        # settling time and the events.
        self.assertLess(time.monotonic() - started, 3)


class RefusedTest(PortalCase):
    portal_options = ("--deny",)

    def test_a_refused_consent_means_silence_and_nothing_sent(self):
        self.run_injector({"t": "mouseMove", "x": 0.5, "y": 0.5},
                          {"t": "keyDown", "key": "Tab"}, {"t": "text", "text": "hi"})
        self.assertEqual(self.notified(), [])
        self.assertIn({"call": "Start", "devices": 3, "sources": 1}, self.entries())


class PortalGoneTest(PortalCase):
    def test_a_portal_gone_mid_stream_means_silence_and_exit_0(self):
        injector = launch.Child([ARGS.injector], env=self.env)
        self.addCleanup(injector.close)
        injector.write(b'{"t":"keyDown","key":"Tab"}\n{"t":"keyUp","key":"Tab"}\n')
        self.assertTrue(wait_until(lambda: len(self.notified()) == len(PRIMING) + 2),
                        self.entries())
        os.kill(self.server.pid(), signal.SIGKILL)
        started = time.monotonic()
        # It keeps reading: many more commands, then the end of input.
        lines = b'{"t":"mouseMove","x":0.5,"y":0.5}\n{"t":"text","text":"lost"}\n' * 200
        injector.feed(lines)
        status = injector.wait(30)
        self.assertFalse(injector.input_refused, "it stopped reading its commands")
        self.assertEqual((status, injector.output(), injector.stderr), (0, b"", b""))
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(self.events(), [("KeyboardKeycode", KEYS["Tab"], s)
                                         for s in (PRESSED, RELEASED)])

    def test_without_a_portal_probing_is_silent_and_quick(self):
        os.kill(self.server.pid(), signal.SIGKILL)
        assert_silent_and_quick_without_service(self, ARGS.injector, self.env)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--injector", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
