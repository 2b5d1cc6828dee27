"""Both programs under valgrind's memcheck, end to end.

Each run must end as it would without valgrind and memcheck must report no
error: no invalid read or write, no use of uninitialised memory, no
definitely or indirectly lost block. Blocks still reachable at exit are
allowed: the listener ends through exit() with its objects alive by design,
and its detached threads' stacks are "possibly lost" for the same reason.
"""
import re
from pathlib import Path

from fault_fixtures import INPUT, SPEECH, FaultTestCase, HostedRun, pulse_server, require, \
    require_program, run_program, speech_run, wait_until

MEMCHECK = ["valgrind", "--tool=memcheck", "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect", "--show-leak-kinds=definite,indirect",
            "--error-exitcode=99", "--num-callers=30"]
# Valgrind runs code 20 to 50 times slower.
LIMIT = 600.0

# Every command once, good and bad lines, the Unicode paths (outside the
# keymap, combining marks, outside the Basic Multilingual Plane).
COMMANDS = b"\n".join([
    b'{"t":"mouseMove","x":0.25,"y":0.5}',
    b'{"t":"mouseDown","x":0.5,"y":0.5,"button":"right","clicks":2,"mods":["shift"]}',
    b'{"t":"mouseMove","x":0.6,"y":0.6}',
    b'{"t":"mouseUp","x":0.6,"y":0.6}',
    b'{"t":"wheel","dy":-120,"dx":30}',
    b'{"t":"keyDown","key":"Enter","mods":["meta","shift"]}',
    b'{"t":"keyUp","key":"Enter","mods":["meta","shift"]}',
    b'{"t":"keyDown","key":"A","mods":["control"]}',
    b'{"t":"keyUp","key":"A","mods":["control"]}',
    '{"t":"char","key":"\u00e9"}'.encode(),
    '{"t":"char","key":"e\u0301"}'.encode(),
    '{"t":"text","text":"Hello, \u4e16\u754c \U0001F600 \u2192 done"}'.encode(),
    b'{"t":"text","text":"' + b"0123456789" * 600 + b'"}',
    b'not json', b'[1,2]', b'{"t":"click"}', b'{"t":"text","text":"a\xffb"}', b'',
    b'{"t":"wheel","dy":1e400}',
]) + b"\n"


class Memcheck(FaultTestCase):
    @classmethod
    def setUpClass(cls):
        require("valgrind")

    def assert_clean(self, log, processes=1):
        """Every process memcheck followed (the listener forks a server,
        which forks a recognizer process per model) ended with no error and no
        leak."""
        # The listener's helpers end after it does, and memcheck's leak check
        # of a loaded model takes seconds: wait for every report.
        def summaries():
            return re.findall(r"ERROR SUMMARY: (\d+) errors", Path(log).read_text())
        wait_until(lambda: len(summaries()) >= processes, LIMIT)
        text = Path(log).read_text()
        summary = re.findall(r"ERROR SUMMARY: (\d+) errors", text)
        self.assertEqual(summary, ["0"] * processes, text[-6000:])
        self.assertNotRegex(text, r"definitely lost: [1-9]|indirectly lost: [1-9]")
        leaks = re.search(r"definitely lost: ([\d,]+) bytes", text)
        self.figure("ERROR SUMMARY: 0 errors; " +
                    (f"definitely lost: {leaks.group(1)} bytes" if leaks else "no leak"))

    def test_injector_on_a_display_is_memcheck_clean(self):
        require_program(INPUT, "TUVANE_INPUT")
        xvfb = self.start_xvfb()
        log = Path(self.folder) / "memcheck.log"
        outcome = run_program(MEMCHECK + [f"--log-file={log}", INPUT], COMMANDS, env=xvfb.env,
                              timeout=LIMIT)
        self.assertEqual((outcome.status, outcome.out, outcome.err), (0, b"", b""))
        self.assertEqual(xvfb.pointer(), (768, 480), "the commands did not all run")
        self.assert_clean(log)

    def test_listener_dictation_is_memcheck_clean(self):
        speech_run.require_tools()
        require_program(SPEECH, "TUVANE_SPEECH")
        pulse = pulse_server(self, "server")
        log = Path(self.folder) / "memcheck.log"
        run = HostedRun(MEMCHECK + [f"--log-file={log}", SPEECH, "en-US"], pulse.env)
        self.addCleanup(lambda: run.process.poll() is None and run.process.kill())
        self.assertEqual(run.wait_for_line(LIMIT), {"ready": True, "locale": "en-US"})
        pulse.play(speech_run.microphone_wav(self.folder, speech_run.TESTDATA / "goforward.raw",
                                             "clip"))
        wait_until(lambda: len(run.lines) > 1, 60)
        run.stop()
        self.assertEqual(run.finish(LIMIT), 0)
        self.assertEqual(run.stderr, b"")
        events = run.events()
        self.assertEqual(events[-1].keys(), {"text", "final"})
        self.assertIs(events[-1]["final"], True)
        self.figure(f"{len(events) - 2} partial lines, final text {events[-1]['text']!r}")
        # The listener, its server and the recognizer process that decoded.
        self.assert_clean(log, processes=3)


if __name__ == "__main__":
    import unittest
    unittest.main()
