"""Start-up as the host sees it: the locale chosen, permissions, stopping early."""
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from speech_run import PROGRAM, READY_LIMIT, SERVER, PulseTestCase

UNAVAILABLE = (" can't be recognised on this Mac without sending audio away. Add it in System "
               "Settings → Keyboard → Dictation (Languages), then try again.")
MICROPHONE_DENIED = ("Tuvane can't use the microphone: turn it on in System Settings → Privacy "
                     "& Security → Microphone")


class StartupTest(PulseTestCase):
    def ready_then_empty_final(self, env, args):
        """Runs until ready, stops at once; returns the ready line."""
        run = self.start_run(env, args)
        ready = run.wait_for_line(READY_LIMIT)
        run.stop()
        self.assertEqual(run.finish(), 0)
        self.assertEqual(run.events(), [ready, {"text": "", "final": True}])
        self.assertEqual(run.stderr, b"")
        return ready

    def test_locales_with_the_english_model_are_ready_as_en_us(self):
        pulse = self.start_pulse()
        cases = [
            (["en-US"], {}),
            (["en_US"], {}),
            (["EN-us"], {}),
            # No English-GB model: the language's row in the table gives en-US.
            (["en-GB"], {}),
            (["en-GB", "sv-SE"], {}),  # only the first argument counts
            # No argument: the POSIX locale environment, and a bare machine.
            ([], {"LC_ALL": "", "LC_MESSAGES": "", "LANG": "en_US.UTF-8"}),
            ([], {"LC_ALL": "C", "LANG": "sv_SE.UTF-8"}),
            ([], {"LC_ALL": None, "LC_MESSAGES": None, "LANG": None}),
        ]
        for args, locale_env in cases:
            with self.subTest(args=args, env=locale_env):
                env = dict(pulse.env)
                for name, value in locale_env.items():
                    env.pop(name, None) if value is None else env.__setitem__(name, value)
                ready = self.ready_then_empty_final(env, args)
                self.assertEqual(ready, {"ready": True, "locale": "en-US"})

    def test_nothing_reaches_standard_error_whatever_the_environment_holds(self):
        """libpulse complains on standard error about a client.conf it cannot
        read; the host never sees that, and the run still works."""
        pulse = self.start_pulse()
        malformed = Path(self.folder) / "client.conf"
        malformed.write_text("this line has no equals sign\nautospawn = no\n")
        env = dict(pulse.env, PULSE_CLIENTCONFIG=str(malformed))
        # Both end states: a run to its final line, and an error line.
        self.assertEqual(self.ready_then_empty_final(env, ["en-US"]),
                         {"ready": True, "locale": "en-US"})
        run = self.start_run(dict(env, PULSE_SERVER="unix:" + str(Path(self.folder) / "none")),
                             ["en-US"])
        self.assertEqual(self.assert_only_error(run, "no-mic"), "No microphone found")

    def test_a_language_without_a_model_is_only_unavailable(self):
        pulse = self.start_pulse()
        # An argument that is not UTF-8 is named with U+FFFD in its place.
        for argument, identifier in [("sv-SE", "sv-SE"), ("", ""), ("fr-FR", "fr-FR"),
                                     (b"sv\xff-SE\xe2\x82", "sv\ufffd-SE\ufffd")]:
            with self.subTest(identifier=identifier):
                run = self.start_run(pulse.env, [argument])
                message = self.assert_only_error(run, "unavailable")
                self.assertEqual(message, identifier + UNAVAILABLE)

    def test_standard_input_at_end_of_file_still_gives_the_ready_line_first(self):
        pulse = self.start_pulse()
        run = self.start_run(pulse.env, ["en-US"], stdin=subprocess.DEVNULL)
        self.assertEqual(run.finish(), 0)
        self.assertEqual(run.events(), [{"ready": True, "locale": "en-US"},
                                        {"text": "", "final": True}])
        self.assertEqual(run.stderr, b"")

    def test_microphone_access_is_what_the_audio_server_allows(self):
        """Another user: the server accepts it with its cookie and refuses it
        without; the server's own user is always let in."""
        pulse = self.start_pulse()
        os.chmod(self.folder, 0o755)
        os.chmod(pulse.folder, 0o755)
        program = Path(self.folder) / "tuvane-speech"
        shutil.copy(PROGRAM, program)
        cookie = pulse.folder / "cookie"
        wrong = Path(self.folder) / "wrong-cookie"
        wrong.write_bytes(os.urandom(256))
        readable = Path(self.folder) / "readable-cookie"
        shutil.copy(cookie, readable)
        for path in (program, wrong, readable):
            os.chmod(path, 0o755)
        nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        cases = [(readable, True), (wrong, False)]
        if SERVER == "pipewire":
            # pipewire-pulse checks no cookie (its socket's permissions are
            # the access control), so only PulseAudio can refuse a client.
            cases = cases[:1]
        for cookie_file, granted in cases:
            with self.subTest(cookie=cookie_file.name):
                env = dict(pulse.env, PULSE_COOKIE=str(cookie_file), HOME=self.folder)
                run = subprocess.run(nobody + [str(program), "en-US"], env=env, input=b"",
                                     capture_output=True, timeout=READY_LIMIT)
                if granted:
                    self.assertEqual(run.returncode, 0, run.stdout)
                    self.assertIn(b'"ready":true', run.stdout)
                else:
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.stdout.decode(), '{"error":"%s","code":"denied"}\n'
                                     % MICROPHONE_DENIED)
                self.assertEqual(run.stderr, b"")


if __name__ == "__main__":
    unittest.main()
