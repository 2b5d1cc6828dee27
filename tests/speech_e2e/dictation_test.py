"""Dictation of Debian's test recordings through the virtual microphone."""
import subprocess
import unittest

from speech_run import TESTDATA, READY_LIMIT, RECOGNITION_LIMIT, PulseTestCase, librivox_clips, \
    microphone_wav, word_error_rate, words

# Debian's en-us model is small: on these clips its own pocketsphinx_continuous,
# reading the files directly, has word error rates from 0.21 to 0.75 (0.37
# over the set). One clip through the microphone swings by up to 0.32 between
# runs of the same decoder (0920: "had he" heard as "addie"), so a clip may be
# 0.35 worse than the peer; a clip that loses most of its words is not. The
# set must stay within 0.05 of the peer: a broken resampler, lost audio or
# lost utterances cost far more than that.
CLIP_SLACK = 0.35
SET_SLACK = 0.05


def peer_transcript(wav):
    """What Debian's own decoder makes of the file, read directly."""
    out = subprocess.run(["pocketsphinx_continuous", "-infile", str(wav)],
                         capture_output=True, text=True, check=True).stdout
    return " ".join(out.split())


class DictationTest(PulseTestCase):
    def dictate(self, source, args=("en-US",)):
        pulse = self.start_pulse()
        wav = microphone_wav(self.folder, source, "clip")
        run = self.start_run(pulse.env, args)
        ready = run.wait_for_line(READY_LIMIT)
        self.assertEqual(ready, {"ready": True, "locale": "en-US"})
        pulse.play(wav)
        # A person stops when the words are on the screen; the 2-second grace
        # after a stop is not meant to cover a decoder that a loaded test
        # machine has left seconds behind (the model is vetted, then loaded,
        # before the first words can come).
        run.wait_for(lambda: len(run.lines) > 1, RECOGNITION_LIMIT)
        run.wait_until_quiet()
        run.stop()
        self.assertEqual(run.finish(), 0)
        self.assertEqual(run.stderr, b"")
        events = run.events()
        self.assertEqual(events[0], ready)
        self.assertEqual(events[-1].keys(), {"text", "final"})
        self.assertIs(events[-1]["final"], True)
        for partial in events[1:-1]:
            self.assertEqual(partial.keys(), {"text", "final"})
            self.assertIs(partial["final"], False)
        return events

    def test_go_forward_is_transcribed_exactly(self):
        events = self.dictate(TESTDATA / "goforward.raw")
        self.assertEqual(events[-1]["text"], "Go forward ten meters.")
        partials = [e["text"] for e in events[1:-1]]
        self.assertTrue(partials, "no partial line came")
        for before, after in zip(partials, partials[1:]):
            self.assertNotEqual(before, after)
        # Each partial carries the whole text so far, never just the new words:
        # the last one, once the decoder has closed the utterance, holds every
        # word of the final line. (Earlier partials are the fast pass's guesses
        # as the words come in, "The" before "Go", say.)
        self.assertEqual(words(partials[-1]), words(events[-1]["text"]), partials)

    def test_librivox_clips_are_no_worse_than_debians_own_decoder(self):
        ours, peers, total_words = 0.0, 0.0, 0
        for wav, reference in librivox_clips():
            with self.subTest(clip=wav.name):
                text = self.dictate(wav)[-1]["text"]
                rate = word_error_rate(reference, text)
                peer = word_error_rate(reference, peer_transcript(wav))
                print(f"{wav.name}: WER {rate:.2f} (peer {peer:.2f}): {text}")
                self.assertLessEqual(rate, peer + CLIP_SLACK, text)
                self.assertTrue(text.endswith("."))
                count = len(reference.split())
                ours, peers, total_words = ours + rate * count, peers + peer * count, \
                    total_words + count
            self.doCleanups()
            self.setUp()
        print(f"set: WER {ours / total_words:.3f} (peer {peers / total_words:.3f})")
        self.assertLessEqual(ours / total_words, peers / total_words + SET_SLACK)

    def test_a_stop_in_the_middle_of_speech_still_ends_within_the_grace(self):
        # The five clips back to back, about 25 s of reading: at the stop the
        # decoder is inside an utterance, whose full passes the final line
        # would wait for.
        pulse = self.start_pulse()
        _, ended = self.stop_in_mid_speech(pulse.env, pulse.env)
        print(f"final line {ended:.3f} s after a stop mid-speech")


if __name__ == "__main__":
    unittest.main()
