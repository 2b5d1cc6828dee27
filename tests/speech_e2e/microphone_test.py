"""The microphone as the host sees it: none, one that stays silent, one that
goes away in the middle of a dictation."""
import subprocess
import time
import unittest
from pathlib import Path

from speech_run import EXIT_LIMIT, READY_LIMIT, RECOGNITION_LIMIT, SERVER, TESTDATA, \
    PulseTestCase, microphone_wav


class MicrophoneTest(PulseTestCase):
    def test_without_a_microphone_only_no_mic_is_written(self):
        for kind in ["--no-mic", "no server"]:
            with self.subTest(kind=kind):
                if kind == "no server":
                    env = dict(self.start_pulse().env,
                               PULSE_SERVER="unix:" + str(Path(self.folder) / "nothing-here"))
                else:
                    # The speaker's monitor is a source, but recording the
                    # speakers is not a microphone.
                    env = self.start_pulse(kind).env
                run = self.start_run(env, ["en-US"])
                self.assertEqual(self.assert_only_error(run, "no-mic"), "No microphone found")
            self.doCleanups()
            self.setUp()

    def test_a_source_that_delivers_nothing_does_not_hold_up_the_stop(self):
        pulse = self.start_pulse("--silent-mic")
        run = self.start_run(pulse.env, ["en-US"])
        self.assertEqual(run.wait_for_line(READY_LIMIT), {"ready": True, "locale": "en-US"})
        run.stop()
        self.assertEqual(run.finish(EXIT_LIMIT), 0)
        self.assertEqual(run.events()[1:], [{"text": "", "final": True}])

    def test_losing_the_server_mid_dictation_ends_the_run_with_the_text_so_far(self):
        pulse = self.start_pulse()
        wav = microphone_wav(self.folder, TESTDATA / "goforward.raw", "go")
        run = self.start_run(pulse.env, ["en-US"])
        self.assertIsNotNone(run.wait_for_line(READY_LIMIT))
        pulse.play(wav)
        # The server goes once the words are heard: the speaker's monitor
        # hands audio on a second or more late, so a fixed wait after the
        # clip could cut "meters" off on a busy machine.
        run.wait_for(lambda: any(e.get("text") == "Go forward ten meters." for e in run.events()),
                     RECOGNITION_LIMIT)
        pulse.stop()  # no line on standard input: the run must end by itself
        self.assertEqual(run.finish(RECOGNITION_LIMIT), 0)
        events = run.events()
        partials = [e["text"] for e in events[1:-1]]
        self.assertTrue(partials)
        # Everything heard before the server went away is decoded and kept.
        self.assertEqual(events[-1], {"text": "Go forward ten meters.", "final": True})
        self.assertEqual(partials[-1], "Go forward ten meters.")
        self.assertEqual(run.stderr, b"")

    def test_a_stream_the_server_never_links_fails_with_a_timeout(self):
        if SERVER != "pipewire":
            self.skipTest("only PipeWire can run without the session manager that links streams")
        pulse = self.start_pulse("--no-session-manager")
        run = self.start_run(pulse.env, ["en-US"])
        self.assertEqual(self.assert_only_error(run, "failed"),
                         "The microphone couldn't start: Timeout")

    def test_losing_the_microphone_ends_the_run_and_never_records_the_speakers(self):
        """Unplugging the microphone must not make the server's fallback, the
        speakers' monitor, our input: the run ends by itself with what the
        microphone heard, and what the speakers play next is never heard."""
        for spoken in ["Go forward ten meters.", ""]:
            with self.subTest(before_the_loss=spoken):
                pulse = self.start_pulse()
                wav = microphone_wav(self.folder, TESTDATA / "goforward.raw", "go")
                run = self.start_run(pulse.env, ["en-US"])
                self.assertIsNotNone(run.wait_for_line(READY_LIMIT))
                if spoken:
                    pulse.play(wav)
                    time.sleep(0.5)  # the last fragments reach the program
                removed = time.monotonic()
                pulse.remove_microphone()
                speakers = subprocess.Popen(["paplay", "-d", "speaker", str(wav)], env=pulse.env)
                self.addCleanup(speakers.wait)
                self.addCleanup(speakers.kill)
                # No line on standard input: the run must end by itself.
                self.assertEqual(run.finish(EXIT_LIMIT), 0)
                print(f"FIGURE {SERVER}: microphone removed, final line "
                      f"{run.lines[-1][0] - (removed - run.started):.2f} s later")
                events = run.events()
                self.assertEqual(events[-1], {"text": spoken, "final": True})
                for event in events[1:-1]:
                    self.assertEqual(event.keys(), {"text", "final"})
                    self.assertLessEqual(event["text"].lower().count("forward"), 1, events)
                self.assertEqual(run.stderr, b"")
            self.doCleanups()
            self.setUp()


if __name__ == "__main__":
    unittest.main()
