"""tuvane-input under faults around it and hostile input.

Each fault runs the shipped program against a private Xvfb display, as the
host would: it must stay silent, keep reading and exit 0 at the end of its
input, in bounded time and memory. Where the exact events matter (order,
what a line turns into) the same bytes also go through
tuvane-input-recording, the shipped entry over the recording event service.
"""
import os
import subprocess
import time
import unittest

from fault_fixtures import INPUT, INPUT_RECORDING, FaultTestCase, require_program, \
    run_program, wait_until

# Generous: the tests must hold on a loaded two-core machine with sanitizers.
LIMIT = 300.0
MEGA_LINE = 100_000_000
BRACKETS = 1_000_000

# The recording service's display is 1440x900.
def recorded_move(x, y):
    return f"mouse 5 ({x * 1440:g},{y * 900:g}) button 0"


class InjectorFaults(FaultTestCase):
    @classmethod
    def setUpClass(cls):
        require_program(INPUT, "TUVANE_INPUT")
        require_program(INPUT_RECORDING, "TUVANE_INPUT_RECORDING_PROGRAM")

    def run_real(self, data, xvfb=None):
        """The shipped program on its own display; silent, status 0."""
        xvfb = xvfb or self.start_xvfb()
        outcome = run_program([INPUT], data, env=xvfb.env, timeout=LIMIT)
        self.assertEqual(outcome.status, 0, outcome.err[-2000:])
        self.assertEqual((outcome.out, outcome.err), (b"", b""))
        self.assertFalse(outcome.input_refused, "it stopped reading before the end of input")
        return outcome

    def run_recorded(self, data):
        """The events made and the strings set, one line each, without the
        names of events and sources: "key 36 down", "unicode 0078"."""
        log = os.path.join(self.folder, "events.log")
        outcome = run_program([INPUT_RECORDING], data, timeout=LIMIT,
                              env=dict(os.environ, TUVANE_INPUT_RECORDING=log))
        self.assertEqual(outcome.status, 0, outcome.err[-2000:])
        self.assertEqual((outcome.out, outcome.err), (b"", b""))
        with open(log) as file:
            lines = file.read().splitlines()
        self.assertFalse([line for line in lines if line.startswith("error")])
        events = []
        for line in lines:
            words = line.split(" from ")[0].split(" ")
            if words[0] == "unicode":
                del words[1]
            if words[0] in ("mouse", "wheel", "key", "unicode"):
                events.append(" ".join(words))
        return events

    def test_display_going_away_leaves_it_silent_reading_and_exiting_zero(self):
        # (kill the display before the program starts, commands sent before it dies)
        for early in (True, False):
            with self.subTest(display_gone_before_start=early):
                xvfb = self.start_xvfb()
                if early:
                    xvfb.kill()
                process = subprocess.Popen([INPUT], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           env=xvfb.env)
                if not early:
                    process.stdin.write(b'{"t":"mouseMove","x":0.25,"y":0.5}\n')
                    process.stdin.flush()
                    self.assertIsNotNone(wait_until(lambda: xvfb.pointer() == (320, 400), 30),
                                         "the move before the fault never arrived")
                    xvfb.kill()
                # Every kind of command after the fault, many times over.
                after = (b'{"t":"mouseMove","x":0.5}\n{"t":"mouseDown"}\n{"t":"mouseUp"}\n'
                         b'{"t":"wheel","dy":3}\n{"t":"keyDown","key":"Enter"}\n'
                         b'{"t":"keyUp","key":"Enter"}\n{"t":"char","key":"\xc3\xa9"}\n'
                         b'{"t":"text","text":"gone \xe2\x86\x92 away"}\n') * 500
                started = time.monotonic()
                out, err = process.communicate(after, timeout=LIMIT)
                self.figure(f"display gone (early={early}): 4000 commands after the fault "
                            f"in {time.monotonic() - started:.2f} s")
                self.assertEqual((process.returncode, out, err), (0, b"", b""))

    def test_burst_of_100000_commands_is_handled_completely_and_in_order(self):
        commands, expected = [], []
        keys = (("Enter", 36), ("Tab", 48), ("F5", 96), ("Left", 123))
        for i in range(100_000):
            if i % 3 == 0:
                dy, dx = i % 4001 - 2000, i % 7
                commands.append(f'{{"t":"wheel","dy":{dy},"dx":{dx}}}')
                expected.append(f"wheel unit 0 count 2 ({dy},{dx},0)")
            elif i % 3 == 1:
                x, y = (i % 17) / 16, (i % 5) / 4
                commands.append(f'{{"t":"mouseMove","x":{x},"y":{y}}}')
                expected.append(recorded_move(min(x, 1), y))
            else:
                name, code = keys[i % 4]
                down = i % 2 == 0
                commands.append(f'{{"t":"{"keyDown" if down else "keyUp"}","key":"{name}"}}')
                expected.append(f"key {code} {'down' if down else 'up'}")
        commands.append('{"t":"mouseMove","x":0.75,"y":0.25}')
        expected.append(recorded_move(0.75, 0.25))
        data = ("\n".join(commands) + "\n").encode()

        self.assertEqual(self.run_recorded(data), expected)
        xvfb = self.start_xvfb()
        outcome = self.run_real(data, xvfb)
        self.assertEqual(xvfb.pointer(), (960, 200))
        self.figure(f"100001 commands on Xvfb in {outcome.seconds:.2f} s "
                    f"({100001 / outcome.seconds:.0f}/s), peak RSS {outcome.max_rss_mb:.1f} MB")

    def test_hundred_megabyte_lines_cost_linear_time_and_bounded_memory(self):
        tail = b'{"t":"mouseMove","x":0.5,"y":0.5}\n'
        cases = (
            ("text command", lambda n: b'{"t":"text","text":"' + b"w" * n + b'"}\n'),
            ("not JSON", lambda n: b"x" * n + b"\n"),
            ("string never closed", lambda n: b'{"t":"text","text":"' + b"w" * n + b"\n"),
        )
        for name, line in cases:
            with self.subTest(line=name):
                xvfb = self.start_xvfb()
                tenth = self.run_real(line(MEGA_LINE // 10) + tail, xvfb)
                outcome = self.run_real(line(MEGA_LINE) + tail, xvfb)
                self.assertEqual(xvfb.pointer(), (640, 400), "the line after it was lost")
                self.figure(f"100 MB line ({name}) in {outcome.seconds:.2f} s "
                            f"(10 MB in {tenth.seconds:.2f} s), peak RSS "
                            f"{outcome.max_rss_mb:.0f} MB")
                # Ten times the bytes may cost ten times the time, not a
                # hundred; the slack covers start-up and a loaded machine.
                self.assertLess(outcome.seconds, 25 * tenth.seconds + 2.0)
                # A few copies of the line, not a quadratic blow-up.
                self.assertLess(outcome.max_rss_mb, 1200)

    def test_a_million_nested_brackets_neither_crash_nor_hide_the_next_line(self):
        deep = BRACKETS // 2
        member = b"[" * deep + b"{" + b'"a":' + b"[" * (deep - 1) + b"]" * (deep - 1) + b"}" + \
            b"]" * deep
        cases = (
            # (line, events it must give)
            (b"[" * BRACKETS + b"]" * BRACKETS, []),
            (b"[" * BRACKETS, []),
            (b"{" * BRACKETS, []),
            (b'{"a":' * BRACKETS, []),
            # A well-formed command with a deep member is still a command.
            (b'{"t":"wheel","dy":7,"deep":' + member + b"}", ["wheel unit 0 count 2 (7,0,0)"]),
            (b'{"t":"wheel","dy":8,"deep":' + b"[" * BRACKETS + b"}", []),
        )
        probe = b'{"t":"wheel","dy":1}'
        xvfb = self.start_xvfb()
        for line, events in cases:
            with self.subTest(line=line[:24] + b"..."):
                data = line + b"\n" + probe + b"\n"
                self.assertEqual(self.run_recorded(data),
                                 events + ["wheel unit 0 count 2 (1,0,0)"])
                outcome = self.run_real(data, xvfb)
                self.figure(f"{len(line)} byte nested line {line[:8]!r} in "
                            f"{outcome.seconds:.2f} s, peak RSS {outcome.max_rss_mb:.0f} MB")

    def test_ill_formed_utf8_is_replaced_inside_strings_and_drops_the_line_outside(self):
        cases = (
            # (line, events it must give)
            (b'{"t":"text","text":"a\xffb"}', ["unicode 0061 FFFD 0062"] * 2),
            # A truncated sequence is one replacement; a surrogate, overlong
            # or too-high sequence is one per byte, never the character it
            # pretends to be.
            (b'{"t":"text","text":"\xe2\x82"}', ["unicode FFFD"] * 2),
            (b'{"t":"text","text":"\xed\xa0\x80"}', ["unicode FFFD FFFD FFFD"] * 2),
            (b'{"t":"char","key":"\xc0\xaf"}', []),
            (b'{"t":"text","text":"\xf4\x90\x80\x80"}', ["unicode FFFD FFFD FFFD FFFD"] * 2),
            (b'{"t":"keyDown","key":"\xc1\xa1","mods":["control"]}', []),
            (b'{"t":"char","key":"\x80"}', ["unicode FFFD"] * 2),
            (b'{"t":"text"\xff,"text":"x"}', []),
            (b'\xef\xbb{"t":"char","key":"x"}', []),
            (b'{"\xfft":"char","key":"x"}', []),
        )
        probe = b'{"t":"wheel","dy":1}'
        for line, events in cases:
            with self.subTest(line=line):
                data = line + b"\n" + probe + b"\n"
                recorded = [e for e in self.run_recorded(data) if not e.startswith("key 0")]
                self.assertEqual(recorded, events + ["wheel unit 0 count 2 (1,0,0)"])
        self.run_real(b"\n".join(line for line, _ in cases) + b"\n")


if __name__ == "__main__":
    unittest.main()
