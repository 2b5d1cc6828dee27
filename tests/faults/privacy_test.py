"""What tuvane-speech does with the microphone and the network.

- It opens no network socket: through a whole dictation, every socket it
  makes is a local (AF_UNIX) one, and the only address it connects to is the
  local audio server's.
- The process that parses the model and decodes runs under a seccomp filter
  that lets it open no socket but a local one.
Both hold for each engine compiled in: PocketSphinx and Whisper (with
whisper-tiny).
- It stops recording the moment stop runs: the audio server sees its
  recording stream go at once, before the final line, and speech played after
  the stop never reaches a transcript.
"""
import os
import re
from pathlib import Path

from fault_fixtures import SPEECH, FaultTestCase, HostedRun, pulse_server, require, \
    source_outputs, speech_run, wait_until, whisper_models

GO_FORWARD = speech_run.TESTDATA / "goforward.raw"
TINY = "openai/whisper-tiny"


def network_calls(trace):
    """The socket and connect calls of a strace log, as (call, arguments)."""
    calls = []
    for line in Path(trace).read_text().splitlines():
        found = re.match(r"^\d+\s+(socket|connect|bind|sendto|sendmsg)\((.*)$", line)
        if found:
            calls.append((found.group(1), found.group(2)))
    return calls


def children(pid):
    """The children of a process's main thread, as the kernel lists them."""
    return [int(child) for child in
            Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]


class ListenerPrivacy(FaultTestCase):
    @classmethod
    def setUpClass(cls):
        speech_run.require_tools()
        require("strace")

    def engines(self, pulse):
        """(engine, environment) for each engine: PocketSphinx with no Whisper
        model installed, Whisper with whisper-tiny."""
        engines = [("pocketsphinx", pulse.env)]
        # Under ThreadSanitizer whisper-tiny gave no words within the
        # recognition limit (its loops run many times slower); that stage
        # checks the listener's threads, which are the same for both engines.
        under_tsan = "TSAN_OPTIONS" in os.environ
        if under_tsan:
            print("privacy_test: Whisper's runs are left to the other stages under TSan")
        if os.environ.get("TUVANE_SPEECH_WHISPER", "1") == "1" and not under_tsan:
            tiny = whisper_models.model_env(Path(self.folder) / "whisper", [TINY])
            engines.append(("whisper", dict(pulse.env, **tiny)))
        return engines

    def test_a_whole_dictation_opens_no_network_socket(self):
        pulse = pulse_server(self, "server")
        for engine, env in self.engines(pulse):
            with self.subTest(engine=engine):
                self.dictation_opens_no_network_socket(pulse, env, engine)

    def dictation_opens_no_network_socket(self, pulse, env, engine):
        trace = Path(self.folder) / f"trace-{engine}"
        # LeakSanitizer cannot work under ptrace; the other runs check leaks.
        env = dict(env, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        run = HostedRun(["strace", "-f", "--seccomp-bpf", "-qq", "-o", str(trace),
                         "-e", "trace=%network", SPEECH, "en-US"], env)
        self.addCleanup(lambda: run.process.poll() is None and run.process.kill())
        self.assertEqual(run.wait_for_line(speech_run.READY_LIMIT)["ready"], True)
        pulse.play(speech_run.microphone_wav(self.folder, GO_FORWARD, "clip"))
        # Recognition ran (a partial line came), so the trace covers it.
        self.assertIsNotNone(wait_until(lambda: len(run.lines) > 1, speech_run.RECOGNITION_LIMIT),
                             "nothing recognised")
        run.stop()
        self.assertEqual(run.finish(), 0)
        self.assertIn("forward", run.events()[-1]["text"].lower())

        calls = network_calls(trace)
        sockets = [arguments for call, arguments in calls if call == "socket"]
        self.assertTrue(sockets, "the trace saw no socket at all: is strace working?")
        for arguments in sockets:
            self.assertTrue(arguments.startswith("AF_UNIX"), arguments)
        server = pulse.env["PULSE_SERVER"].removeprefix("unix:")
        for call, arguments in calls:
            if call in ("connect", "sendto", "sendmsg") and "sun_path=" in arguments:
                self.assertIn(f'sun_path="{server}"', arguments)
            self.assertNotRegex(arguments, r"AF_INET|AF_INET6|AF_PACKET|AF_NETLINK")
        self.figure(f"{engine}: {len(sockets)} sockets, all AF_UNIX, connected only to the "
                    "audio server")

    def test_the_recognizer_process_is_locked_out_of_the_network(self):
        # The model is decoded in a grandchild (the listener's server forks
        # one recognizer per model); while it decodes, the kernel must hold
        # it to a seccomp filter, whose effect speech_recognizer_tests checks.
        pulse = pulse_server(self, "server")
        for engine, env in self.engines(pulse):
            with self.subTest(engine=engine):
                self.recognizer_is_locked_out(pulse, env)

    def recognizer_is_locked_out(self, pulse, env):
        run = speech_run.Run(env, ("en-US",))
        self.addCleanup(lambda: run.process.poll() is None and run.process.kill())
        self.assertEqual(run.wait_for_line(speech_run.READY_LIMIT)["ready"], True)
        pulse.play(speech_run.microphone_wav(self.folder, GO_FORWARD, "clip"))
        self.assertIsNotNone(wait_until(lambda: len(run.lines) > 1, speech_run.RECOGNITION_LIMIT),
                             "nothing recognised")
        servers = children(run.process.pid)
        self.assertEqual(len(servers), 1, servers)
        recognizers = children(servers[0])
        self.assertEqual(len(recognizers), 1, recognizers)
        status = Path(f"/proc/{recognizers[0]}/status").read_text()
        self.assertRegex(status, r"\nSeccomp:\s+2\n")
        self.assertRegex(status, r"\nNoNewPrivs:\s+1\n")
        run.stop()
        self.assertEqual(run.finish(), 0)
        self.assertIn("forward", run.events()[-1]["text"].lower())

    def test_recording_stops_the_moment_stop_runs(self):
        pulse = pulse_server(self, "server")
        run = speech_run.Run(pulse.env, ("en-US",))
        self.addCleanup(lambda: run.process.poll() is None and run.process.kill())
        self.assertEqual(run.wait_for_line(speech_run.READY_LIMIT)["ready"], True)
        self.assertEqual(source_outputs(pulse), 1, "not recording while listening")

        run.stop()
        stopped = wait_until(lambda: source_outputs(pulse) == 0, 2.0, step=0.005)
        self.assertIsNotNone(stopped, "still recording 2 s after stop")
        # Speech after the stop, while the listener still waits for its final
        # result: none of it may be heard.
        pulse.play(speech_run.microphone_wav(self.folder, GO_FORWARD, "clip"))
        self.assertEqual(run.finish(), 0)
        self.assertEqual(run.events()[1:], [{"text": "", "final": True}])
        final_at = run.lines[-1][0] - run.stopped
        self.assertLess(stopped, final_at, "the recording outlived the final line")
        self.assertLess(stopped, 1.0)
        self.figure(f"recording gone {stopped:.3f} s after the stop line "
                    f"(final line at {final_at:.3f} s)")


if __name__ == "__main__":
    import unittest
    unittest.main()
