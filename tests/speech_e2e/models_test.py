"""Damaged model files as the host sees them: never an end or a crash of the
program. A copy that does not load is passed over for the next copy of the
same locale; where none is left, the run still ends the way it always does."""
import os
import subprocess
import unittest
from pathlib import Path

from speech_run import READY_LIMIT, RECOGNITION_LIMIT, TESTDATA, PulseTestCase, microphone_wav

SYSTEM_MODEL = Path("/usr/share/pocketsphinx/model/en-us")


def half(path):
    return path.read_bytes()[: path.stat().st_size // 2]


def first_4k(path):
    return path.read_bytes()[:4096]


# How each copy is damaged: the file (relative to the model folder) and what
# it holds instead. The first 4 KiB of an mdef crash the decoder's loader
# (SIGSEGV) every time (with half of it the decoder sometimes loads and then
# hangs in its search); half a means file makes it call exit(1); random bytes
# as the dictionary load but pronounce no word.
DAMAGES = {
    "empty files": None,
    "truncated mdef": ("en-us/mdef", lambda: first_4k(SYSTEM_MODEL / "en-us/mdef")),
    "truncated means": ("en-us/means", lambda: half(SYSTEM_MODEL / "en-us/means")),
    "garbage dictionary": ("cmudict-en-us.dict", lambda: os.urandom(64 * 1024)),
}


def damaged_copy(data_folder, tag, damage):
    """A copy of Debian's en-us model under DATA/pocketsphinx/model/TAG with
    one file damaged; the other files are links to the system's."""
    spec = DAMAGES[damage]
    folder = Path(data_folder) / "pocketsphinx" / "model" / tag
    (folder / "en-us").mkdir(parents=True)
    for source in list(SYSTEM_MODEL.iterdir()) + list((SYSTEM_MODEL / "en-us").iterdir()):
        if source.is_file():
            target = folder / source.relative_to(SYSTEM_MODEL)
            if spec is None:
                target.write_bytes(b"")
            else:
                target.symlink_to(source)
    if spec is not None:
        name, content = spec
        (folder / name).unlink()
        (folder / name).write_bytes(content())
    return folder


class ModelsTest(PulseTestCase):
    def test_a_damaged_copy_in_front_of_the_system_model_is_passed_over(self):
        pulse = self.start_pulse()
        wav = microphone_wav(self.folder, TESTDATA / "goforward.raw", "go")
        for damage in DAMAGES:
            with self.subTest(damage=damage):
                data = Path(self.folder) / damage.replace(" ", "-")
                damaged_copy(data, "en-us", damage)
                run = self.start_run(dict(pulse.env, XDG_DATA_HOME=str(data)), ["en-US"])
                self.assertEqual(run.wait_for_line(READY_LIMIT), {"ready": True, "locale": "en-US"})
                pulse.play(wav)
                # Vetting the damaged copy first delays the first words;
                # then the decoder catches up.
                run.wait_for(lambda: len(run.lines) > 1, RECOGNITION_LIMIT)
                run.wait_until_quiet()
                run.stop()
                self.assertEqual(run.finish(), 0)
                self.assertEqual(run.events()[-1], {"text": "Go forward ten meters.", "final": True})
                self.assertEqual(run.stderr, b"")

    def test_a_locale_whose_only_copy_is_damaged(self):
        """Empty files are seen before the ready line: the locale is not
        there. A copy that only fails to load is found out after it: the run
        ends with the final line, as every failure after ready does."""
        pulse = self.start_pulse()
        for damage in DAMAGES:
            with self.subTest(damage=damage):
                data = Path(self.folder) / damage.replace(" ", "-")
                damaged_copy(data, "de-de", damage)
                run = self.start_run(dict(pulse.env, XDG_DATA_HOME=str(data)), ["de-DE"])
                if damage == "empty files":
                    self.assertTrue(self.assert_only_error(run, "unavailable").startswith("de-DE "))
                    continue
                self.assertEqual(run.wait_for_line(READY_LIMIT), {"ready": True, "locale": "de-DE"})
                # The run ends by itself once the copy is found out, or at
                # the latest 2 s after the stop.
                run.wait_until_quiet(quiet=2.0, limit=20.0)
                if run.process.poll() is None:
                    run.stop()
                self.assertEqual(run.finish(), 0)
                self.assertEqual(run.events()[1:], [{"text": "", "final": True}])
                self.assertEqual(run.stderr, b"")


if __name__ == "__main__":
    unittest.main()
