"""Dictation with the Whisper engine and whisper-tiny, as the host sees it.

Each run finds exactly whisper-tiny, in a private hub cache made from the one
scripts/test.sh fetched (tests/support/whisper_models.py), so the models
installed on the machine do not change which model serves a locale. Whisper
writes its own punctuation and casing, and numbers as digits: Debian's
goforward.raw ("go forward ten meters") comes out as "Go forward 10 meters.".
"""
import json
import subprocess
import unittest
from pathlib import Path

from speech_run import READY_LIMIT, RECOGNITION_LIMIT, TESTDATA, PulseTestCase, \
    microphone_wav, words
import whisper_models  # noqa: E402  (tests/support, on the path speech_run set)

TINY = "openai/whisper-tiny"
GO_FORWARD_TEXT = "Go forward 10 meters."

# Sentences espeak-ng speaks at test time, in languages of the region table,
# and words whisper-tiny hears in them through the microphone (its other
# words vary with the synthetic voice). Each is a word that decoding with
# another language's token would not write.
LANGUAGES = [
    ("fr-FR", "fr", "Bonjour, je voudrais un café, s'il vous plaît.", {"bonjour", "café"}),
    ("de-DE", "de", "Guten Morgen, wie geht es dir heute?", {"guten", "morgen", "geht"}),
    ("es-ES", "es", "Buenos días, ¿cómo estás hoy?", {"buenos", "días"}),
    # pt-BR picks the language token of pt.
    ("pt-BR", "pt", "Bom dia, eu gostaria de um café, por favor.", {"bom", "dia", "café"}),
]


def spoken(folder, voice, sentence, name):
    """The sentence as espeak-ng speaks it, after a second of quiet (a
    microphone hears the room before anyone speaks, and the engine's gate
    learns its noise floor there), at the microphone's format."""
    voiced = Path(folder) / f"{name}-voice.wav"
    subprocess.run(["espeak-ng", "-v", voice, "-s", "130", "-w", str(voiced), sentence], check=True)
    wav = Path(folder) / f"{name}.wav"
    subprocess.run(["sox", str(voiced), "-r", "48000", "-c", "2", str(wav), "pad", "1", "1"],
                   check=True)
    return wav


def steady(folder, name, *synth):
    """Ten seconds made by sox at the microphone's format."""
    wav = Path(folder) / f"{name}.wav"
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", str(wav),
                    *synth], check=True)
    return wav


class WhisperTest(PulseTestCase):
    def setUp(self):
        super().setUp()
        self.pulse = self.start_pulse()
        self.env = dict(self.pulse.env, **whisper_models.model_env(self.folder, [TINY]))

    def dictate(self, wav, locale, env=None, heard=None):
        """Plays the recording and stops once a partial line holds every word
        of `heard` (a person stops when the words are on the screen; on a
        loaded machine the audio server hands audio on and the model decodes
        seconds late), or, with no words to wait for, once no line came for
        a while; returns the lines after the ready line, which names
        `locale`."""
        run = self.start_run(env or self.env, (locale,))
        self.assertEqual(run.wait_for_line(READY_LIMIT), {"ready": True, "locale": locale})
        self.pulse.play(wav)
        if heard:
            run.wait_for(lambda: any(set(heard) <= set(words(json.loads(raw).get("text", "")))
                                     for _, raw in run.lines[1:]), RECOGNITION_LIMIT)
        run.wait_until_quiet()
        # A run whose every model failed to load ends by itself.
        if run.process.poll() is None:
            run.stop()
        self.assertEqual(run.finish(), 0)
        self.assertEqual(run.stderr, b"")
        events = run.events()[1:]
        self.assertEqual(events[-1].keys(), {"text", "final"})
        self.assertIs(events[-1]["final"], True)
        for partial in events[:-1]:
            self.assertIs(partial["final"], False)
        return events

    def test_go_forward_is_transcribed_exactly(self):
        wav = microphone_wav(self.folder, TESTDATA / "goforward.raw", "go")
        events = self.dictate(wav, "en-US", heard=words(GO_FORWARD_TEXT))
        self.assertEqual(events[-1]["text"], GO_FORWARD_TEXT)
        partials = [event["text"] for event in events[:-1]]
        self.assertTrue(partials, "no partial line came")
        self.assertEqual(words(partials[-1]), words(GO_FORWARD_TEXT), partials)

    def test_languages_of_the_table_come_out_in_their_language(self):
        for locale, voice, sentence, heard in LANGUAGES:
            with self.subTest(locale=locale):
                wav = spoken(self.folder, voice, sentence, locale)
                text = self.dictate(wav, locale, heard=heard)[-1]["text"]
                print(f"{locale}: {sentence!r} heard as {text!r}")
                self.assertLessEqual(heard, set(words(text)), text)

    def test_silence_and_steady_noise_give_no_words(self):
        cases = {
            "silence": ("trim", "0", "10"),
            "steady noise": ("synth", "10", "pinknoise", "vol", "0.1"),
        }
        for name, synth in cases.items():
            with self.subTest(sound=name):
                events = self.dictate(steady(self.folder, name.replace(" ", "-"), *synth),
                                      "en-US")
                self.assertEqual([event["text"] for event in events],
                                 [""] * len(events), events)

    def test_a_stop_in_the_middle_of_speech_gives_the_words_heard_within_the_grace(self):
        # The five clips twice, about 50 s of reading: under a sanitizer on a
        # busy machine the first words may take 20 s and more to come.
        text, ended = self.stop_in_mid_speech(self.env, self.pulse.env, repeats=2)
        print(f"final line {ended:.3f} s after a stop mid-speech: {text!r}")

    def test_a_damaged_model_in_the_user_folder_is_passed_over(self):
        """The user's folder comes before the hub cache, so its truncated copy
        is tried first: alone it makes no words, and with the cache's copy
        behind it the words come from that one."""
        good = whisper_models.installed_snapshot(TINY)
        damaged = whisper_models.user_folder_model(self.env["XDG_DATA_HOME"], TINY)
        damaged.mkdir(parents=True)
        for source in good.iterdir():
            (damaged / source.name).symlink_to(source.resolve())
        (damaged / "model.safetensors").unlink()
        with open(good / "model.safetensors", "rb") as whole:
            (damaged / "model.safetensors").write_bytes(whole.read(1 << 20))
        wav = microphone_wav(self.folder, TESTDATA / "goforward.raw", "go")
        alone = dict(self.env, HF_HUB_CACHE=str(Path(self.folder) / "empty-cache"))
        cases = [("only the damaged copy", alone, ""),
                 ("the cache's copy behind it", self.env, GO_FORWARD_TEXT)]
        for name, env, text in cases:
            with self.subTest(models=name):
                events = self.dictate(wav, "en-US", env, heard=words(text))
                self.assertEqual(events[-1]["text"], text)


if __name__ == "__main__":
    unittest.main()
