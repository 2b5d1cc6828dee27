"""Text typed by tuvane-input on a private headless KWin arrives in a real
terminal (foot running `cat >> FILE`) exactly: every character the keyboard
layout has, and none it lacks (left out, never replaced by another)."""
import json
import os
import shutil
import signal
import string
import subprocess
import time
import unittest
from pathlib import Path

import kde_session as kde
import launch  # the shared fixture layer, on the path kde_session sets

MIXED_TEXT = Path(__file__).resolve().parent.parent / "input_e2e" / "mixed_text.txt"


def text_command(text):
    return json.dumps({"t": "text", "text": text}, ensure_ascii=False)


class TerminalCase(unittest.TestCase):
    LAYOUT = "us"

    @classmethod
    def setUpClass(cls):
        kde.require()
        cls.folder = kde.scratch_folder()
        cls.kwin = kde.start_kwin(cls.folder, layout=cls.LAYOUT)
        cls.terminal = kde.Terminal(cls.kwin.env, cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.terminal.stop()
        cls.kwin.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def type_lines(self, commands, expected):
        """Runs the program on `commands` and returns what the terminal got
        once `expected` (the text it should get) has had time to arrive."""
        self.terminal.clear()
        run = kde.run_input(self.kwin.env, commands)
        self.assertEqual((run.status, run.out, run.err), (0, b"", b""))
        got = self.terminal.wait_for_lines(expected.count("\n"))
        return got, run


class UsTypingTest(TerminalCase):
    LAYOUT = "us"

    def test_all_of_ascii_arrives_exactly(self):
        printable = "".join(chr(c) for c in range(0x20, 0x7F))
        text = f"{printable}\n\tTab and\tspace \"quoted\" \\back\\ {{}}\nlast line\n"
        got, _ = self.type_lines([text_command(text)], text)
        self.assertEqual(got, text)

    def test_characters_the_layout_lacks_are_left_out(self):
        cases = [  # (typed, arrives)
            ("café\n", "caf\n"),
            ("5 € or 4 £\n", "5  or 4 \n"),
            ("naïve Ärger 😀 日本\n", "nave rger  \n"),
            ("e\u0301 = é\n", "e = \n"),
            ("bell\a and\b back\x1b[A\rline\n", "bell and back[Aline\n"),
        ]
        commands = [text_command(typed) for typed, _ in cases]
        expected = "".join(arrives for _, arrives in cases)
        got, _ = self.type_lines(commands, expected)
        self.assertEqual(got, expected)

    def test_chars_and_text_chunks_keep_their_order(self):
        commands = [json.dumps({"t": "char", "key": k}) for k in "Hi"]
        commands += [json.dumps({"t": "char", "key": " "}), text_command("!" * 45 + "\n")]
        commands += [json.dumps({"t": "keyDown", "key": "a"}), text_command("done\n")]
        expected = "Hi" + "!" * 45 + "\ndone\n"
        got, _ = self.type_lines(commands, expected)
        self.assertEqual(got, expected)

    def test_locked_caps_lock_is_lifted_for_text_and_locked_again(self):
        kde.caps_lock(self.kwin.env, "toggle")
        try:
            self.assertEqual(kde.caps_lock(self.kwin.env, "state"), "locked")
            text = "Hello World, ABC def!\n"
            got, _ = self.type_lines([text_command(text)], text)
            self.assertEqual(got, text)
            self.assertEqual(kde.caps_lock(self.kwin.env, "state"), "locked")
        finally:
            kde.caps_lock(self.kwin.env, "toggle")
        self.assertEqual(kde.caps_lock(self.kwin.env, "state"), "unlocked")

    def test_long_mixed_text_figure(self):
        text = MIXED_TEXT.read_text(encoding="utf-8")
        typable = "".join(c for c in text if c in "\n\t" or 0x20 <= ord(c) < 0x7F)
        if not text.endswith("\n"):
            text, typable = text + "\n", typable + "\n"
        commands = [text_command(text[i:i + 5000]) for i in range(0, len(text), 5000)]
        got, run = self.type_lines(commands, typable)
        self.assertEqual(got, typable)
        print(f"FIGURE kde typing: {len(text)} code points ({len(typable)} on the US layout, "
              f"the rest left out) in {run.seconds:.2f} s, "
              f"{len(typable) / run.seconds:.0f} typed characters/s")


class GermanTypingTest(TerminalCase):
    LAYOUT = "de"

    def test_accented_text_of_the_layout_arrives_exactly(self):
        text = "Grüße aus Köln: Äpfel, Öl & Übermut für 5 € @ 2³ µm {[x]} |~\\ zY\n"
        got, _ = self.type_lines([text_command(text)], text)
        self.assertEqual(got, text)

    def test_characters_only_dead_keys_reach_are_left_out(self):
        # ^, ` and é sit behind dead keys on the German layout; ñ is not on it.
        typed = "2^3 `x` café España\n"
        expected = "23 x caf Espaa\n"
        got, _ = self.type_lines([text_command(typed)], expected)
        self.assertEqual(got, expected)


class TwoLayoutTypingTest(TerminalCase):
    LAYOUT = "us,de"

    def switch_to(self, index):
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.keyboard",
                        "/Layouts", "org.kde.KeyboardLayouts.setLayout", f"uint32:{index}"],
                       env=self.kwin.env, check=True, capture_output=True, timeout=30)

    def test_text_follows_the_active_layout(self):
        cases = [  # (active layout, typed, arrives)
            (1, "zy äß @\n", "zy äß @\n"),
            (0, "zy äß @\n", "zy  @\n"),
            (1, "Grüße\n", "Grüße\n"),
        ]
        for layout, typed, arrives in cases:
            with self.subTest(layout=layout, typed=typed):
                self.switch_to(layout)
                got, _ = self.type_lines([text_command(typed)], arrives)
                self.assertEqual(got, arrives)
        self.switch_to(0)


class LostCompositorTest(unittest.TestCase):
    def test_compositor_gone_mid_stream_means_silence_and_exit_0(self):
        kde.require()
        folder = kde.scratch_folder()
        kwin = kde.start_kwin(folder)
        program = launch.Child([kde.INPUT], env=kwin.env)
        try:
            program.write(b'{"t":"mouseMove","x":0.5,"y":0.5}\n')
            time.sleep(1.5)
            os.kill(kwin.pid(), signal.SIGKILL)
            time.sleep(0.5)
            burst = [b'{"t":"text","text":"lost"}\n', b'{"t":"mouseDown","x":0.1}\n',
                     b'{"t":"wheel","dy":100}\n', b'{"t":"keyDown","key":"Enter"}\n']
            started = time.monotonic()
            program.feed(b"".join(burst) * 1000)
            status = program.wait(60)
            self.assertEqual((status, program.output(), program.stderr), (0, b"", b""))
            self.assertLess(time.monotonic() - started, 10)
        finally:
            program.close()
            kwin.stop()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
