#!/usr/bin/env python3
"""End to end: text and named keys typed by tuvane-input arrive exactly in
the applications people dictate into.

One suite is one receiver on one desktop, both started once: Chromium, a
GTK text view, a Qt text edit, foot or xterm (tests/support/receiver_apps.py)
on a private Xvfb, headless sway, mutter or KWin of the shared fixture layer.
The built tuvane-input is driven as the host drives it (JSON lines on its
standard input, one process per case); what arrived is read back from the
application: its text and, where the toolkit tells it, the keys it read.

    apps_test.py --desktop wlroots --receiver chromium --injector build/input/tuvane-input

KDE's terminal needs OUTPUT_SIZE_SHIM (tests/kde_e2e) in the environment.
"""
import argparse
import collections
import shutil
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import launch  # noqa: E402  (the shared fixture layer)
import receiver_apps  # noqa: E402
import receivers  # noqa: E402
import servers  # noqa: E402
import typing_cases as cases  # noqa: E402

SERVERS = {"x11": "xvfb", "wlroots": "sway", "gnome": "mutter", "kde": "kwin"}
# The desktops whose backends type only the characters of the layout.
LAYOUT_ONLY = {"gnome", "kde"}
# Chromium on wlroots keeps one UTF-16 unit of each key's character (the
# keysym is right: foot, GTK and Qt read the same keys exactly; see
# docs/backends.md), so there the texts must arrive with exactly that cut and
# nothing else wrong. Once Chromium reads them whole this fails, and goes.
CUT_TO_16_BITS = {("wlroots", "chromium")}
ARGS = None
# How long one run of the program may take, start to exit.
RUN_LIMIT = 60.0


class Desktop:
    """The suite's display server and receiver, started once."""

    def __init__(self, kind, receiver_name, injector):
        self.folder = tempfile.mkdtemp(prefix=f"tuvane-apps-{kind}-{receiver_name}-")
        options = ["--grant", injector] if kind == "kde" else []
        self.server = servers.PrivateServer(SERVERS[kind], folder=self.folder, options=options)
        try:
            self.desktop = receivers.Desktop(kind, self.server.env)
            self.receiver = receiver_apps.start(receiver_name, self.desktop, self.folder)
        except BaseException:
            self.server.stop()
            raise

    def stop(self):
        try:
            self.receiver.stop()
        finally:
            self.server.stop()
            shutil.rmtree(self.folder, ignore_errors=True)


class AppTypingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Desktop(ARGS.desktop, ARGS.receiver, ARGS.injector)
        cls.receiver = cls.session.receiver
        cls.terminal = not cls.receiver.key_log
        cls.leave_out = ARGS.desktop in LAYOUT_ONLY
        cls.prime()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    @classmethod
    def prime(cls):
        """Types a word until it arrives: the window has the keyboard then.
        A Wayland seat without a keyboard activates no window, and a
        terminal's window maps after its shell starts, so no earlier signal
        says so."""
        word = "ready\n" if cls.terminal else "ready"
        for _ in range(5):
            cls.receiver.clear()
            cls.run_program(cases.lines([cases.text(word)]))
            if cls.receiver.wait_for_value(word, 6.0)["value"] == word:
                cls.receiver.clear()
                return
        raise receivers.ReceiverError(f"{cls.receiver.name} never received typing"
                                      f"{cls.receiver.log_tail()}")

    @classmethod
    def run_program(cls, data):
        """One run of tuvane-input on `data`; the status, output and seconds."""
        child = launch.Child([ARGS.injector], env=cls.session.desktop.env)
        try:
            child.feed(data.encode())
            status = child.wait(RUN_LIMIT)
            return status, child.output(), child.stderr, time.monotonic() - child.started
        finally:
            child.close()

    def type_and_read(self, commands, expected, leave_out=False):
        """Types `commands` into the cleared receiver and returns its state
        once `expected` arrived (or it stopped changing) and the seconds the
        program ran. With `leave_out`, characters the layout lacks may be
        missing from what arrives."""
        self.receiver.clear()
        status, out, err, seconds = self.run_program(cases.lines(commands))
        self.assertEqual((status, out, err), (0, b"", b""))
        if leave_out:
            state = self.receiver.wait_for_value(
                lambda value: cases.typed_leaving_out(expected, value))
            if not cases.typed_leaving_out(expected, state["value"]):  # show the difference
                self.assertEqual(state["value"], "".join(
                    char for char in expected if char in cases.US_LAYOUT))
        else:
            state = self.receiver.wait_for_value(expected)
            self.assertEqual(state["value"], expected)
        if hasattr(self.receiver, "loads"):
            self.assertEqual(self.receiver.loads(), 1, "the page was reloaded")
        return state, seconds

    def special_keys(self, state):
        """How often each special key (a web key name) arrived."""
        found = collections.Counter()
        for key in state["keys"]:
            found.update(self.receiver.roles(key))
        return found

    def assert_text_keys(self, state, text):
        if self.terminal:
            return
        found = self.special_keys(state)
        self.assertEqual(found.pop("Enter", 0), text.count("\n"), "one Enter per line feed")
        allowed = cases.TEXT_MODIFIERS | {"Enter"}
        wrong = [key for key in state["keys"] if self.receiver.roles(key) - allowed]
        self.assertEqual(wrong, [], "keys read as function, navigation, editing or keypad keys")

    def typed(self, text):
        """A text as a terminal needs it: `cat` reads whole lines."""
        return text + "\n" if self.terminal and not text.endswith("\n") else text

    def arriving(self, text):
        """What of `text` may arrive in this receiver on this desktop."""
        if (ARGS.desktop, ARGS.receiver) in CUT_TO_16_BITS:
            return cases.cut_to_16_bits(text)
        return text

    def test_texts_arrive_exactly(self):
        for name, text in cases.TEXT_CASES:
            with self.subTest(name):
                text = self.typed(text)
                state, _ = self.type_and_read([cases.text(text)], self.arriving(text),
                                              self.leave_out)
                self.assert_text_keys(state, text)

    def test_long_text_typed_fast(self):
        text = self.typed(cases.LONG_TEXT)
        state, seconds = self.type_and_read([cases.text(text)], self.arriving(text),
                                            self.leave_out)
        self.assert_text_keys(state, text)
        print(f"FIGURE {ARGS.desktop} {ARGS.receiver}: {len(text)} code points "
              f"in {seconds:.2f} s (the program's run, to its exit)")


class EditorTypingTest(AppTypingTest):
    """The texts, and named keys editing what was typed: in the text fields
    that tell their key log (a terminal's `cat` shows a named key as an
    escape sequence, not an edit)."""

    def test_named_keys_act_as_themselves(self):
        for name, commands, value, fired in cases.NAMED_KEY_CASES:
            with self.subTest(name):
                state, _ = self.type_and_read(commands, value)
                self.assertEqual(set(self.special_keys(state)) - cases.MODIFIERS, fired)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--desktop", choices=sorted(SERVERS), required=True)
    parser.add_argument("--receiver", choices=sorted(receiver_apps.RECEIVERS), required=True)
    parser.add_argument("--injector", required=True)
    ARGS, rest = parser.parse_known_args()
    if ARGS.desktop not in receiver_apps.ON[ARGS.receiver]:
        parser.error(f"{ARGS.receiver} does not run on {ARGS.desktop}")
    editor = receiver_apps.RECEIVERS[ARGS.receiver].key_log
    suite = "EditorTypingTest" if editor else "AppTypingTest"
    unittest.main(argv=[sys.argv[0], *(rest or [suite])], verbosity=2)


if __name__ == "__main__":
    main()
