"""tuvane-input on a private headless KWin, granted through an installed
.desktop file: what a fullscreen probe window of ours receives."""
import json
import shutil
import subprocess
import unittest
from pathlib import Path

import kde_session as kde

WIDTH, HEIGHT = 1280, 720

# The 73 key names and the Linux evdev codes of their physical keys
# (linux/input-event-codes.h).
KEYS = {
    "a": 30, "s": 31, "d": 32, "f": 33, "h": 35, "g": 34, "z": 44, "x": 45, "c": 46, "v": 47,
    "b": 48, "q": 16, "w": 17, "e": 18, "r": 19, "y": 21, "t": 20, "1": 2, "2": 3, "3": 4,
    "4": 5, "6": 7, "5": 6, "=": 13, "9": 10, "7": 8, "-": 12, "8": 9, "0": 11, "]": 27,
    "o": 24, "u": 22, "[": 26, "i": 23, "p": 25, "l": 38, "j": 36, "'": 40, "k": 37, ";": 39,
    "\\": 43, ",": 51, "/": 53, "n": 49, "m": 50, ".": 52, "`": 41, "Enter": 28, "Tab": 15,
    "Space": 57, "Backspace": 14, "Escape": 1, "Delete": 111, "Home": 102, "End": 107,
    "PageUp": 104, "PageDown": 109, "Left": 105, "Right": 106, "Down": 108, "Up": 103,
    "F1": 59, "F2": 60, "F3": 61, "F4": 62, "F5": 63, "F6": 64, "F7": 65, "F8": 66, "F9": 67,
    "F10": 68, "F11": 87, "F12": 88,
}
MODIFIER_KEYS = {42, 29, 56, 125}  # left Shift, Control, Alt, Meta
BUTTONS = {"left": 272, "right": 273, "middle": 274}


def line(**command):
    return json.dumps(command, ensure_ascii=False)


class ProbeCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        kde.require()
        cls.folder = kde.scratch_folder()
        cls.kwin = kde.start_kwin(cls.folder)
        cls.probe = kde.Probe(cls.kwin.env)

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()
        cls.kwin.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def drive(self, lines, last):
        """Runs the program on `lines` from a cleared probe and waits for the
        probe line `last`; the run must be silent and end with 0."""
        self.probe.clear()
        run = kde.run_input(self.kwin.env, lines)
        self.assertEqual((run.status, run.out, run.err), (0, b"", b""))
        self.assertTrue(self.probe.wait_for(lambda l: l == last), f"{last!r} never came")
        self.probe.settle(quiet=0.3)


class PointerTest(ProbeCase):
    def test_fractions_land_on_the_pixels_of_the_main_display(self):
        cases = [  # (command keys, expected pixel)
            ({"x": 0.1, "y": 0.1}, (128, 72)),
            ({"x": 0, "y": 0}, (0, 0)),
            ({"x": 0.5, "y": 0.5}, (640, 360)),
            ({"x": 1, "y": 1}, (WIDTH - 1, HEIGHT - 1)),
            ({"x": 0.25, "y": 0.75}, (320, 540)),
            ({"x": 1.5, "y": -3}, (WIDTH - 1, 0)),
            ({"x": 0.3333, "y": 0.6667}, (426, 480)),
            ({"x": "0.5", "y": 0.5}, (0, 360)),
        ]
        lines = [line(t="mouseMove", **keys) for keys, _ in cases]
        x, y = cases[-1][1]
        self.drive(lines, f"motion {x}.00 {y}.00")
        expected = [f"motion {x}.00 {y}.00" for _, (x, y) in cases]
        motions = self.probe.of("motion")
        # The first point may be where the pointer already was.
        self.assertIn(motions, (expected, expected[1:]))

    def test_buttons_carry_exactly_their_modifiers_and_leave_none_held(self):
        cases = [  # (button, mods, expected modifier set at the press and release)
            ("left", ["shift"], "shift"),
            ("right", ["control", "alt"], "control+alt"),
            ("middle", ["meta"], "meta"),
            ("left", ["shift", "control", "alt", "meta"], "shift+control+alt+meta"),
            ("middle", ["Shift", 1], "-"),
            ("right", [], "-"),
        ]
        lines = []
        for button, mods, _ in cases:
            for kind in ("mouseDown", "mouseUp"):
                lines.append(line(t=kind, x=0.5, y=0.5, button=button, mods=mods))
        lines += [line(t="keyDown", key="Space"), line(t="keyUp", key="Space")]
        self.drive(lines, "key 57 0 -")
        expected = []
        for button, _, mods in cases:
            expected += [f"button {BUTTONS[button]} 1 {mods}", f"button {BUTTONS[button]} 0 {mods}"]
        self.assertEqual(self.probe.of("button"), expected)
        self.assertEqual(self.probe.of("key")[-2:], ["key 57 1 -", "key 57 0 -"])

    def test_plain_up_after_a_right_down_releases_the_right_button(self):
        lines = [
            line(t="mouseDown", x=0.2, y=0.2, button="right"),
            line(t="mouseMove", x=0.3, y=0.3),
            line(t="mouseUp", x=0.3, y=0.3),
            line(t="mouseDown", x=0.4, y=0.4, button="middle"),
            line(t="mouseDown", x=0.4, y=0.4),
            line(t="mouseUp", x=0.4, y=0.4, button="right"),
            line(t="mouseDown", x=0.5, y=0.5),
            line(t="mouseUp", x=0.5, y=0.5),
        ]
        self.drive(lines, "button 272 0 -")
        self.assertEqual(self.probe.of("button"), [
            "button 273 1 -", "button 273 0 -",
            # An up of a button not held releases every held one (left first).
            "button 274 1 -", "button 272 1 -", "button 272 0 -", "button 274 0 -",
            "button 272 1 -", "button 272 0 -",
        ])

    def test_a_button_and_key_still_held_at_exit_are_released(self):
        lines = [line(t="mouseDown", x=0.6, y=0.6, button="right"),
                 line(t="keyDown", key="Enter")]
        self.drive(lines, "key 28 0 -")
        self.assertEqual(self.probe.of("button"), ["button 273 1 -", "button 273 0 -"])
        self.assertEqual(self.probe.of("key"), ["key 28 1 -", "key 28 0 -"])

    def test_wheel_scrolls_exact_pixels(self):
        cases = [  # (command keys, expected axis lines: host up/left is Wayland negative)
            ({"dy": 120}, ["axis 0 -120.00"]),
            ({"dx": -7}, ["axis 1 7.00"]),
            ({"dy": -53.9, "dx": 30}, ["axis 0 53.00", "axis 1 -30.00"]),
            ({"dy": 5000}, ["axis 0 -2000.00"]),
            ({"dy": -0.7}, []),
            ({"dy": 1}, ["axis 0 -1.00"]),
        ]
        lines = [line(t="mouseMove", x=0.5, y=0.5)]
        lines += [line(t="wheel", mods=["shift"], **keys) for keys, _ in cases]
        self.drive(lines, "axis 0 -1.00")
        self.assertEqual(self.probe.of("axis"), [a for _, axes in cases for a in axes])
        self.assertEqual(self.probe.of("key"), [])  # the wheel ignores "mods"


class KeysTest(ProbeCase):
    def test_every_named_key_is_its_physical_key(self):
        lines, expected = [], []
        for name, code in KEYS.items():
            mods = ["control"] if len(name) == 1 else []
            shown = "control" if mods else "-"
            lines += [line(t="keyDown", key=name, mods=mods), line(t="keyUp", key=name, mods=mods)]
            expected += [f"key {code} 1 {shown}", f"key {code} 0 {shown}"]
        self.drive(lines, "key 88 0 -")
        keys = [k for k in self.probe.of("key") if int(k.split()[1]) not in MODIFIER_KEYS]
        self.assertEqual(keys, expected)

    def test_modifier_flags_are_exact_and_none_stays_set(self):
        cases = [  # (key, mods, expected set)
            ("Enter", ["meta", "shift"], "shift+meta"),
            ("A", ["meta"], "meta"),
            ("z", ["control", "alt"], "control+alt"),
            ("F5", ["alt"], "alt"),
            ("Left", ["shift", "control", "alt", "meta"], "shift+control+alt+meta"),
            ("Tab", [], "-"),
        ]
        lines = []
        for key, mods, _ in cases:
            lines += [line(t="keyDown", key=key, mods=mods), line(t="keyUp", key=key, mods=mods)]
        lines += [line(t="keyDown", key="a"), line(t="keyDown", key="enter", mods=["control"])]
        self.drive(lines, "key 15 0 -")
        keys = [k for k in self.probe.of("key") if int(k.split()[1]) not in MODIFIER_KEYS]
        expected = []
        for key, _, mods in cases:
            code = KEYS.get(key, KEYS.get(key.lower()))
            expected += [f"key {code} 1 {mods}", f"key {code} 0 {mods}"]
        self.assertEqual(keys, expected)
        # Every modifier key pressed was released again.
        pressed = [k.split()[1] for k in self.probe.of("key") if k.split()[2] == "1"]
        released = [k.split()[1] for k in self.probe.of("key") if k.split()[2] == "0"]
        self.assertEqual(sorted(pressed), sorted(released))


class GrantTest(ProbeCase):
    def test_only_the_program_the_desktop_file_names_gets_fake_input(self):
        copy = Path(self.folder) / "tuvane-input"
        shutil.copy2(kde.INPUT, copy)
        self.probe.clear()
        run = kde.run_input(self.kwin.env, [line(t="mouseMove", x=0.5, y=0.5)], program=str(copy))
        self.assertEqual((run.status, run.out, run.err), (0, b"", b""))
        self.probe.settle(quiet=1.0)
        self.assertEqual(self.probe.of("motion") + self.probe.of("enter"), [])
        self.drive([line(t="mouseMove", x=0.75, y=0.25)], "motion 960.00 180.00")


class InstalledGrantTest(unittest.TestCase):
    """The project's own install rule: after `cmake --install` into a
    prefix, KWin grants the tuvane-input installed there (and only it)."""

    def test_installed_desktop_file_grants_the_installed_program(self):
        kde.require()
        folder = Path(kde.scratch_folder())
        prefix = folder / "prefix"
        subprocess.run(["cmake", "--install", kde.BUILD_DIR, "--prefix", str(prefix)],
                       check=True, capture_output=True)
        desktop = (prefix / "share/applications/tuvane-input.desktop").read_text()
        installed = prefix / "bin" / "tuvane-input"
        self.assertIn(f"Exec={installed}\n", desktop)
        self.assertIn("X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_kwin_keystate\n",
                      desktop)
        if not installed.exists():  # the program's own install rule may live elsewhere
            installed.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(kde.INPUT, installed)
        kwin = kde.start_kwin(folder, grant=(), data_dirs=[prefix / "share"])
        probe = kde.Probe(kwin.env)
        try:
            move = [line(t="mouseMove", x=0.5, y=0.25)]
            run = kde.run_input(kwin.env, move)  # the build tree's binary: not named
            self.assertEqual((run.status, run.out, run.err), (0, b"", b""))
            probe.settle(quiet=1.0)
            self.assertEqual(probe.of("motion"), [])
            run = kde.run_input(kwin.env, move, program=str(installed))
            self.assertEqual((run.status, run.out, run.err), (0, b"", b""))
            self.assertTrue(probe.wait_for(lambda l: l == "motion 640.00 180.00"))
        finally:
            probe.stop()
            kwin.stop()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
