"""tuvane-speech when the world around it fails.

Once the ready line is out, every way the run can end is a final text line
and status 0, never an error line: also when the audio server dies, when the
host stops reading the output, and when the host itself dies.
"""
import ctypes
import json
import os
import select
import signal
import subprocess
import sys
import textwrap
import time

from fault_fixtures import SPEECH, FaultTestCase, kill_quietly, pulse_server, server_pid, \
    source_outputs, speech_run, wait_until

READY = speech_run.READY_LIMIT
EXIT = speech_run.EXIT_LIMIT
GO_FORWARD = speech_run.TESTDATA / "goforward.raw"

# A host that starts the listener on pipes, passes on its pid and ready line,
# then sleeps until it is killed.
HOST = textwrap.dedent("""
    import subprocess, sys, time
    child = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    ready = child.stdout.readline()
    sys.stdout.write(f"{child.pid}\\n{ready.decode()}")
    sys.stdout.flush()
    time.sleep(3600)
""")


def become_subreaper():
    """Orphans of our children become ours, so a test can wait for the
    listener after its host died."""
    PR_SET_CHILD_SUBREAPER = 36
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def wait_for_exit(pid, limit):
    """The exit status (or -signal) of a child within `limit` seconds, else None."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    return None


class ListenerFaults(FaultTestCase):
    @classmethod
    def setUpClass(cls):
        speech_run.require_tools()

    def start_listening(self, pulse):
        run = speech_run.Run(pulse.env, ("en-US",))
        self.addCleanup(lambda: run.process.poll() is None and run.process.kill())
        self.assertEqual(run.wait_for_line(READY), {"ready": True, "locale": "en-US"})
        return run

    def test_audio_server_dying_ends_the_run_with_the_text_so_far(self):
        for spoken in (True, False):
            with self.subTest(speech_before_the_fault=spoken):
                pulse = pulse_server(self, f"server-{spoken}")
                run = self.start_listening(pulse)
                if spoken:
                    pulse.play(speech_run.microphone_wav(self.folder, GO_FORWARD, "clip"))
                    self.assertIsNotNone(
                        wait_until(lambda: len(run.lines) > 1, speech_run.RECOGNITION_LIMIT),
                        "no partial line before the fault")
                killed = time.monotonic()
                os.kill(server_pid(pulse), signal.SIGKILL)
                # The host never asks it to stop: the run ends by itself.
                self.assertEqual(run.finish(speech_run.RECOGNITION_LIMIT), 0)
                self.figure(f"audio server killed (speech={spoken}): exit "
                            f"{time.monotonic() - killed:.2f} s later")
                events = run.events()
                self.assertEqual(run.stderr, b"")
                self.assertFalse([e for e in events if "error" in e], events)
                self.assertEqual(events[-1].keys(), {"text", "final"})
                self.assertIs(events[-1]["final"], True)
                if spoken:
                    self.assertIn("forward", events[-1]["text"].lower(), events)
                else:
                    self.assertEqual(events[1:], [{"text": "", "final": True}])

    def test_host_closing_standard_output_ends_the_run_normally(self):
        pulse = pulse_server(self, "server")
        process = subprocess.Popen([SPEECH, "en-US"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=pulse.env)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        self.assertTrue(select.select([process.stdout], [], [], READY)[0], "no ready line")
        self.assertEqual(json.loads(process.stdout.readline())["ready"], True)
        process.stdout.close()
        # Partial lines, then the final one, all go to a pipe nobody reads.
        pulse.play(speech_run.microphone_wav(self.folder, GO_FORWARD, "clip"))
        try:
            process.stdin.write(b"\n")
            process.stdin.flush()
        except BrokenPipeError:
            pass  # it is gone already; its status says how
        status = process.wait(EXIT)
        self.assertEqual((status, process.stderr.read()), (0, b""),
                         "a write to the closed output must not kill the listener (SIGPIPE)")

    def test_host_dying_stops_recording_at_once_and_ends_the_run(self):
        become_subreaper()
        pulse = pulse_server(self, "server")
        host = subprocess.Popen([sys.executable, "-c", HOST, SPEECH, "en-US"],
                                stdout=subprocess.PIPE, env=pulse.env)
        self.addCleanup(lambda: host.poll() is None and host.kill())
        self.assertTrue(select.select([host.stdout], [], [], READY)[0], "the host said nothing")
        pid = int(host.stdout.readline())
        self.addCleanup(kill_quietly, pid)
        self.assertEqual(json.loads(host.stdout.readline())["ready"], True)
        self.assertEqual(source_outputs(pulse), 1, "not recording while listening")

        host.kill()
        host.wait(EXIT)
        # Its standard input is now at end of file and its output has no reader.
        stopped = wait_until(lambda: source_outputs(pulse) == 0, 2.0, step=0.005)
        status = wait_for_exit(pid, EXIT)
        self.assertIsNotNone(stopped, "still recording 2 s after the host died")
        self.figure(f"host killed: recording ended within {stopped:.3f} s")
        self.assertEqual(status, 0, "the listener must end normally when its host dies")


if __name__ == "__main__":
    import unittest
    unittest.main()
