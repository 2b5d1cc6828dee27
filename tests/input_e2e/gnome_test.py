#!/usr/bin/env python3
"""End to end: tuvane-input on a headless GNOME compositor.

Each suite starts its own mutter (tests/support/mutter.sh: private D-Bus,
PipeWire and WirePlumber) and drives the built tuvane-input as the host does.
A probe window of ours (wayland_probe) reports the pointer and keyboard events
it receives; foot running `cat > file` is the text receiver.

    gnome_test.py --injector build/input/tuvane-input --probe build/tests/input_e2e/wayland_probe
"""
import argparse
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import launch  # noqa: E402
from servers import PrivateServer  # noqa: E402
from linux_backends import (BUTTONS, CONTROL, KEYS,  # noqa: E402
                            assert_silent_and_quick_without_service, wait_until)

ARGS = None
# wl_pointer axis numbers, as the probe writes them.
AXES = {"0": "vertical", "1": "horizontal"}


def without_keysym(line):
    """A probe line with a key's keysym left out: "key CODE STATE MODS". These
    suites check codes and modifiers alone."""
    fields = line.split()
    return " ".join(fields[:3] + fields[4:]) if fields[:1] == ["key"] else line


def start_mutter(test_case_cleanup, *options):
    """A private mutter whose folder goes when `test_case_cleanup` runs it."""
    folder = tempfile.mkdtemp(prefix="tuvane-gnome-test-")
    server = PrivateServer("mutter", folder=folder, options=list(options))

    def stop():
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    test_case_cleanup(stop)
    return server


class Probe:
    """The probe window and the lines it has printed so far."""

    def __init__(self, env):
        # Nothing here waits on marks: the probe's standard input stays closed.
        self.process = subprocess.Popen([ARGS.probe], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not wait_until(lambda: self.seen("ready"), 20):
            raise RuntimeError("the probe window was not mapped")

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(without_keysym(line.strip()))

    def seen(self, prefix):
        with self.lock:
            return any(line.startswith(prefix) for line in self.lines)

    def mark(self):
        with self.lock:
            return len(self.lines)

    def since(self, mark, prefix=""):
        with self.lock:
            return [line for line in self.lines[mark:] if line.startswith(prefix)]

    def held_keys(self):
        """The key codes whose last line says pressed."""
        state = {}
        with self.lock:
            for line in self.lines:
                if line.startswith("key "):
                    code, pressed = line.split()[1:3]
                    state[code] = pressed == "1"
        return [code for code, pressed in state.items() if pressed]

    def keys_since(self, mark, prefix):
        """The lines since `mark` that start with `prefix`, less any key
        release without its press since `mark`."""
        # A session taps Shift to bring its keyboard into the seat
        # (RemoteSession::startSession); mutter adds the keyboard as it
        # handles the press and now and then hands that press to no client,
        # so the probe sees the release alone (17 of 120 sessions in a row;
        # it failed one run of the probe suite): such a release is not the
        # test's.
        pressed, lines = set(), []
        for line in self.since(mark, prefix):
            fields = line.split()
            if fields[0] == "key":
                if fields[2] == "1":
                    pressed.add(fields[1])
                elif fields[1] not in pressed:
                    continue
            lines.append(line)
        return lines

    def positions(self, mark):
        """The whole pixels the pointer entered the window at or moved to."""
        return [tuple(math.floor(float(v)) for v in line.split()[1:])
                for line in self.since(mark) if line.split()[0] in ("enter", "motion")]

    def stop(self):
        self.process.kill()
        self.process.wait()


class Injector:
    """A running tuvane-input that the test writes commands to."""

    def __init__(self, env):
        self.child = launch.Child([ARGS.injector], env=env)
        self.started = self.child.started

    def send(self, *commands):
        data = b"".join((c if isinstance(c, str) else json.dumps(c)).encode() + b"\n"
                        for c in commands)
        self.child.write(data)
        if self.child.input_refused:
            raise BrokenPipeError("tuvane-input stopped reading its commands")

    def finish(self, timeout=30):
        """Closes standard input; returns (exit status, stdout, stderr)."""
        self.child.close_stdin()
        status = self.child.wait(timeout)
        result = status, self.child.output(), self.child.stderr
        self.child.close()
        return result

    def close(self):
        """Kills the program if it still runs."""
        self.child.close()


class MutterSuite(unittest.TestCase):
    layout = "us"

    @classmethod
    def setUpClass(cls):
        cls.server = start_mutter(cls.addClassCleanup, "--layout", cls.layout)
        cls.env = cls.server.env

    def inject(self):
        injector = Injector(self.env)
        self.addCleanup(self.finish, injector)
        return injector

    def finish(self, injector):
        status, out, err = injector.finish()
        self.assertEqual((status, out, err), (0, b"", b""))


class ProbeTest(MutterSuite):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.probe = Probe(cls.env)

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        super().tearDownClass()

    def setUp(self):
        # Events of the test before belong to that test: each test starts
        # once no key is down and the probe has been quiet for half a second.
        def settled():
            mark = self.probe.mark()
            time.sleep(0.5)
            return self.probe.mark() == mark and not self.probe.held_keys()
        self.assertTrue(wait_until(settled, 10), f"keys still down: {self.probe.held_keys()}")

    def expect(self, mark, prefix, count, timeout=10):
        lines = wait_until(lambda: len(self.probe.keys_since(mark, prefix)) >= count and
                           self.probe.keys_since(mark, prefix), timeout)
        return lines or []

    def last_motion(self, mark):
        positions = self.probe.positions(mark)
        return positions[-1] if positions else None

    def test_pointer_lands_on_the_fraction_of_the_primary_monitor(self):
        injector = self.inject()
        cases = [((0.5, 0.5), (960, 540)), ((0, 0), (0, 0)), ((0.25, 0.75), (480, 810)),
                 ((1, 1), (1919, 1079)), ((1.5, -3), (1919, 0)), ((0.001, 0.999), (1, 1078))]
        for (x, y), pixel in cases:
            mark = self.probe.mark()
            injector.send({"t": "mouseMove", "x": x, "y": y})
            self.assertTrue(wait_until(lambda: self.last_motion(mark) == pixel, 5),
                            f"{x},{y}: {self.probe.since(mark)}")

    def test_buttons_carry_exactly_their_modifiers(self):
        injector = self.inject()
        cases = [(None, [], "-"), ("right", ["shift"], "shift"),
                 ("middle", ["control", "alt"], "control+alt"),
                 ("left", ["shift", "control", "alt"], "shift+control+alt")]
        for button, mods, names in cases:
            code = BUTTONS[button or "left"]
            mark = self.probe.mark()
            down = {"t": "mouseDown", "x": 0.5, "y": 0.5, "mods": mods}
            if button:
                down["button"] = button
            injector.send(down, dict(down, t="mouseUp"))
            self.assertEqual(self.expect(mark, "button", 2),
                             [f"button {code} 1 {names}", f"button {code} 0 {names}"])
        # No modifier stays held after the events that named them.
        mark = self.probe.mark()
        injector.send({"t": "keyDown", "key": "Escape"}, {"t": "keyUp", "key": "Escape"})
        self.assertEqual(self.expect(mark, "key ", 2), ["key 1 1 -", "key 1 0 -"])

    def test_an_up_without_button_releases_the_held_right_button(self):
        injector = self.inject()
        mark = self.probe.mark()
        injector.send({"t": "mouseDown", "x": 0.5, "y": 0.5, "button": "right"},
                      {"t": "mouseUp", "x": 0.5, "y": 0.5})
        self.assertEqual(self.expect(mark, "button", 2), ["button 273 1 -", "button 273 0 -"])
        # The next click is a plain left click, not one made while right is held.
        mark = self.probe.mark()
        injector.send({"t": "mouseDown", "x": 0.4, "y": 0.4}, {"t": "mouseUp", "x": 0.4, "y": 0.4})
        self.assertEqual(self.expect(mark, "button", 2), ["button 272 1 -", "button 272 0 -"])

    def test_wheel_scrolls_exact_pixels_in_wayland_directions(self):
        injector = self.inject()
        injector.send({"t": "mouseMove", "x": 0.5, "y": 0.5})
        # The host's positive vertical scrolls up, positive horizontal left.
        cases = [({"dy": 30}, [("vertical", -30)]), ({"dy": -53}, [("vertical", 53)]),
                 ({"dx": 45}, [("horizontal", -45)]), ({"dx": -7, "dy": 2000},
                                                        [("horizontal", 7), ("vertical", -2000)])]
        for deltas, expected in cases:
            mark = self.probe.mark()
            injector.send(dict({"t": "wheel"}, **deltas))
            axes = self.expect(mark, "axis ", len(expected))
            got = sorted((AXES[line.split()[1]], float(line.split()[2])) for line in axes)
            self.assertEqual([axis for axis, _ in got], sorted(axis for axis, _ in expected))
            # Mutter passes the value through a 24.8 fixed-point number at a
            # tenth of its size: exact to 10/256 of a pixel.
            for (_, value), (_, pixels) in zip(got, sorted(expected)):
                self.assertAlmostEqual(value, pixels, delta=0.04, msg=deltas)
            self.assertIn("source 2", self.probe.since(mark, "source"))

    def test_the_73_keys_are_their_physical_keys(self):
        injector = self.inject()
        mark = self.probe.mark()
        for name in KEYS:
            injector.send({"t": "keyDown", "key": name, "mods": ["control"]},
                          {"t": "keyUp", "key": name, "mods": ["control"]})
        presses = self.expect(mark, "key ", 6 * len(KEYS), 20)
        keys = [line.split() for line in presses if int(line.split()[1]) != CONTROL]
        self.assertEqual([(int(k[1]), k[2], k[3]) for k in keys],
                         [(code, state, "control") for code in KEYS.values()
                          for state in ("1", "0")])
        mark = self.probe.mark()
        injector.send({"t": "keyDown", "key": "Enter", "mods": ["shift", "alt"]},
                      {"t": "keyUp", "key": "Enter"})
        self.assertEqual([line for line in self.expect(mark, "key ", 6) if " 28 " in line],
                         ["key 28 1 shift+alt", "key 28 0 -"])

    def test_shifted_characters_arrive_shifted(self):
        # One mutter instance once delivered capitals unshifted until restarted.
        injector = self.inject()
        mark = self.probe.mark()
        injector.send({"t": "text", "text": "aA"})
        # Four lines of the A key, among mutter's own Shift press and release:
        # the probe can have printed some of the six and not yet the rest.
        keys = self.expect(mark, "key 30 ", 4)
        self.assertEqual(keys, ["key 30 1 -", "key 30 0 -", "key 30 1 shift", "key 30 0 shift"])


class DisplayConfig:
    """mutter's monitor configuration, through gdbus on the test's session bus."""

    def __init__(self, env):
        self.env = env

    def call(self, method, *args):
        done = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig",
             "--object-path", "/org/gnome/Mutter/DisplayConfig",
             "--method", f"org.gnome.Mutter.DisplayConfig.{method}", *args],
            env=self.env, capture_output=True, text=True, check=True, timeout=10)
        return done.stdout

    def place(self, monitors, primary):
        """Lays the monitors [(connector, mode, x)] out side by side, for now."""
        serial = self.call("GetCurrentState").split(",")[0].strip("( u")
        logical = ", ".join(
            f"({x}, 0, 1.0, 0, {'true' if connector == primary else 'false'}, "
            f"[('{connector}', '{mode}', @a{{sv}} {{}})])"
            for connector, mode, x in monitors)
        self.call("ApplyMonitorsConfig", serial, "1", f"[{logical}]", "@a{sv} {}")


class TwoMonitorTest(MutterSuite):
    """The primary monitor is followed when it changes."""

    @classmethod
    def setUpClass(cls):
        cls.server = start_mutter(cls.addClassCleanup, "--size", "1920x1080,1280x720")
        cls.env = cls.server.env
        cls.probe = Probe(cls.env)
        cls.addClassCleanup(cls.probe.stop)

    def test_the_pointer_follows_the_primary_monitor(self):
        monitors = [("Meta-0", "1920x1080@60.000", 0), ("Meta-1", "1280x720@60.000", 1920)]
        config = DisplayConfig(self.env)
        injector = self.inject()
        # The probe window fills Meta-0, the primary monitor at start. With
        # Meta-1 primary, a quarter across lands at x 1920 + 320: off the probe.
        steps = [("Meta-0", 0.5, (960, 540)), ("Meta-1", 0.25, "leave"),
                 ("Meta-0", 0.25, (480, 540))]
        for primary, x, seen in steps:
            config.place(monitors, primary)
            time.sleep(0.5)
            mark = self.probe.mark()
            injector.send({"t": "mouseMove", "x": x, "y": 0.5})
            self.assertTrue(wait_until(lambda: seen in self.probe.since(mark) +
                                       self.probe.positions(mark), 5),
                            f"primary {primary}: {self.probe.since(mark)}")


class FootReceiver:
    """foot running `cat > file`: what the terminal types lands in the file."""

    def __init__(self, env, folder):
        self.out = Path(folder) / "typed"
        ready = Path(folder) / "ready"
        self.process = subprocess.Popen(
            ["foot", "--config", "/dev/null", "--", "sh", "-c",
             # The file exists before `ready` does: a test may read it at once.
             f"stty -echo; : > '{self.out}'; touch '{ready}'; exec cat >> '{self.out}'"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(ready.exists, 20):
            raise RuntimeError("foot did not start")
        self.offset = 0

    def typed(self, end, timeout=20):
        """The text typed since the last call, once it ends with `end`."""
        def arrived():
            data = self.out.read_bytes()[self.offset:].decode("utf-8", "replace")
            return data if data.endswith(end) else None
        data = wait_until(arrived, timeout) or self.out.read_bytes()[self.offset:].decode(
            "utf-8", "replace")
        self.offset += len(data.encode())
        return data

    def stop(self):
        self.process.terminate()
        self.process.wait()


class TextSuite(MutterSuite):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.foot = FootReceiver(cls.env, cls.server.folder)

    @classmethod
    def tearDownClass(cls):
        cls.foot.stop()
        super().tearDownClass()

    def type_and_read(self, text, end="#end\n"):
        injector = self.inject()
        injector.send({"t": "text", "text": text + end})
        return self.foot.typed(end)


ASCII = "".join(chr(c) for c in range(0x20, 0x7F))


class UsTextTest(TextSuite):
    layout = "us"

    def test_ascii_arrives_exactly(self):
        text = f"{ASCII}\nThe Quick Brown Fox\tjumps over 13 lazy dogs!\n"
        self.assertEqual(self.type_and_read(text), text + "#end\n")

    def test_text_arrives_exactly_beside_another_running_session(self):
        # The seat has the first session's keyboard when the second starts:
        # it cannot say when the second one's keyboard reached foot.
        holder = self.inject()
        holder.send({"t": "text", "text": "first#1\n"})
        self.assertEqual(self.foot.typed("#1\n"), "first#1\n")
        text = "Second Session: 42 Keys!\n"
        self.assertEqual(self.type_and_read(text), text + "#end\n")

    def test_the_layouts_non_ascii_characters_arrive(self):
        # The us keymap of mutter also carries the euro sign and plus-minus.
        self.assertEqual(self.type_and_read("5€ ±1\n"), "5€ ±1\n#end\n")


class GermanTextTest(TextSuite):
    layout = "de"

    def test_the_layouts_accented_text_arrives_exactly(self):
        text = "Grüße aus Köln: Äpfel, Öl, Übermaß, 20 € @ {[|]} ~ µ ²\n"
        self.assertEqual(self.type_and_read(text), text + "#end\n")

    def test_characters_the_layout_lacks_are_left_out(self):
        # é, ñ, ∑ and 😀 have no key in the German layout; ^ and ` are only
        # dead keys there, which must not be used in their place.
        typed = self.type_and_read("café ñu 1∑2 😀! a^b`c\n")
        self.assertEqual(typed, "caf u 12 ! abc\n#end\n")


class LostCompositorTest(unittest.TestCase):
    def test_a_killed_compositor_means_silence_and_exit_0(self):
        server = start_mutter(self.addCleanup)
        injector = Injector(server.env)
        injector.send({"t": "mouseMove", "x": 0.5, "y": 0.5}, {"t": "text", "text": "abc"})
        time.sleep(1)
        os.kill(server.pid(), signal.SIGKILL)
        time.sleep(0.5)
        started = time.monotonic()
        for i in range(2000):
            injector.send({"t": "mouseMove", "x": i / 2000, "y": 0.5},
                          {"t": "text", "text": "lost"})
        status, out, err = injector.finish(timeout=30)
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertLess(time.monotonic() - started, 10)

    def test_a_hung_compositor_does_not_hold_the_host_for_long(self):
        server = start_mutter(self.addCleanup)
        self.addCleanup(os.kill, server.pid(), signal.SIGCONT)
        injector = Injector(server.env)
        injector.send({"t": "text", "text": "abc"})
        time.sleep(1)
        os.kill(server.pid(), signal.SIGSTOP)
        started = time.monotonic()
        injector.send(*[{"t": "text", "text": "x" * 20} for _ in range(250)])
        status, out, err = injector.finish(timeout=60)
        self.assertEqual((status, out, err), (0, b"", b""))
        # One round trip runs into the call timeout (3 s); then it is quiet.
        self.assertLess(time.monotonic() - started, 10)

    def test_without_a_gnome_session_probing_is_silent_and_quick(self):
        server = start_mutter(self.addCleanup)
        os.kill(server.pid(), signal.SIGKILL)
        assert_silent_and_quick_without_service(self, ARGS.injector, server.env)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--injector", required=True)
    parser.add_argument("--probe", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
