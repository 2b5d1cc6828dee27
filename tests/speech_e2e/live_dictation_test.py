"""Live dictation with whisper-tiny, as a host sees it over a minute and more.

The microphone is the private server's pipe source (tests/support/
pipe_microphone.py), so the test knows when each clip and pause reached the
server. One dictation reads pocketsphinx-testdata's librivox clips twice, the
second time in another order, with a pause after each, as a person reading
out sentences does; another says "go forward ten meters" and then nothing for
ten seconds. Only whisper-tiny is installed (tests/support/whisper_models.py).
A stop in the middle of speech is whisper_test.py's.
"""
import json
import shutil
import tempfile
import unittest
from pathlib import Path

from speech_run import READY_LIMIT, RECOGNITION_LIMIT, TESTDATA, PrivatePulse, Run, \
    librivox_clips, require_tools, words
import pipe_microphone  # noqa: E402  (tests/support, on the path speech_run set)
import whisper_models  # noqa: E402
from word_errors import matches  # noqa: E402

TINY = "openai/whisper-tiny"
# How long a decoder catching up may go without a line (a hypothesis of a
# long utterance on a starved machine takes seconds).
STALL_LIMIT = 45.0
PAUSE = 1.3  # seconds after each clip: longer than the 0.8 s that ends an utterance
# whisper-tiny misses a word or two of a clip ("mister" is "Mr."); an
# utterance lost, or heard out of its place, loses all of its clip's words.
HEARD_SHARE = 0.75
# The second reading's order: every clip after a different one than before.
SECOND_READING = (4, 2, 0, 3, 1)


def wait_while_catching_up(run, heard):
    """Waits until `heard` holds for the words of the latest line, for as
    long as lines keep coming: a machine busy with other work leaves the
    decoder a minute and more behind a minute of reading, and it catches
    up. A decoder that is stuck, or has lost the words, stays silent."""
    def latest():
        return words(json.loads(run.lines[-1][1]).get("text", ""))
    while not heard(latest()):
        count = len(run.lines)
        if not run.wait_for(lambda: len(run.lines) > count, STALL_LIMIT):
            return


def dictate(folder, script, heard):
    """One dictation: the ready line, then `script` ((name, bytes) to play in
    turn) into the microphone; the stop once the script has played, `heard`
    holds for the words of the latest line (see wait_while_catching_up) and
    then no line came for a while. Returns
    the run (exited) and the clips as played."""
    pulse = PrivatePulse(folder, "--pipe-mic")
    microphone = None
    try:
        env = dict(pulse.env, **whisper_models.model_env(folder, [TINY]))
        run = Run(env, ("en-US",))
        try:
            ready = run.wait_for_line(READY_LIMIT)
            if ready != {"ready": True, "locale": "en-US"}:
                raise AssertionError(f"not the ready line: {ready}")
            microphone = pipe_microphone.Microphone(pulse.folder / "mic.fifo")
            clips = [microphone.play(data, name) for name, data in script]
            clips[-1].done.wait(RECOGNITION_LIMIT)
            wait_while_catching_up(run, heard)
            run.wait_until_quiet()
            run.stop()
            run.finish()
        finally:
            run.close()
        return run, clips
    finally:
        if microphone:
            microphone.close()
        pulse.stop()


class Reading:
    """The long dictation, its clips' words and what the host saw."""

    def __init__(self, folder):
        clips = librivox_clips()
        order = list(range(len(clips))) + list(SECOND_READING)
        self.references = [words(clips[i][1]) for i in order]
        script = [("quiet", pipe_microphone.floor(1.0))]
        for i in order:
            script += [(clips[i][0].name, pipe_microphone.recording(clips[i][0])),
                       ("pause", pipe_microphone.floor(PAUSE))]
        reference, clip_of = self.reference()
        last = len(order) - 1

        def through_the_last_clip(heard):
            found = [i for i, _ in matches(reference, heard, open_end=True) if clip_of[i] == last]
            return len(found) >= HEARD_SHARE * len(self.references[last])
        self.run, played = dictate(folder, script, through_the_last_clip)
        self.played = [clip for clip in played if clip.name.endswith(".wav")]

    def reference(self):
        """The words of the whole reading, and the clip each belongs to."""
        reading, clip_of = [], []
        for clip, clip_words in enumerate(self.references):
            reading += clip_words
            clip_of += [clip] * len(clip_words)
        return reading, clip_of


class LiveDictationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_tools()
        cls.folder = tempfile.mkdtemp(prefix="speech-live-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls._reading = None

    @classmethod
    def reading(cls):
        """The long dictation, run once for the tests that look at it."""
        if cls._reading is None:
            cls._reading = Reading(Path(cls.folder) / "reading")
            seconds = cls._reading.played[-1].last - cls._reading.played[0].first
            print(f"read {len(cls._reading.played)} clips in {seconds:.1f} s")
        return cls._reading

    def assert_host_lines(self, run):
        """Exit 0, nothing on standard error, the ready line, partial lines,
        one final line last; returns the lines after the ready line."""
        self.assertEqual(run.process.returncode, 0)
        self.assertEqual(run.stderr, b"")
        events = [json.loads(raw) for _, raw in run.lines][1:]
        self.assertTrue(events)
        for event in events:
            self.assertEqual(event.keys(), {"text", "final"})
        self.assertEqual([event["final"] for event in events],
                         [False] * (len(events) - 1) + [True])
        return events

    def test_every_clip_of_a_minute_of_reading_is_in_the_final_text_in_its_place(self):
        reading = self.reading()
        final = self.assert_host_lines(reading.run)[-1]["text"]
        reference, clip_of = reading.reference()
        shares = [0.0] * len(reading.references)
        for i, _ in matches(reference, words(final)):
            shares[clip_of[i]] += 1 / len(reading.references[clip_of[i]])
        print(f"final: {final}\nshare of each clip's words heard: "
              + " ".join(f"{share:.2f}" for share in shares))
        for clip, share in enumerate(shares):
            with self.subTest(clip=clip, name=reading.played[clip].name):
                self.assertGreaterEqual(share, HEARD_SHARE, final)

    def test_each_partial_line_carries_the_whole_text_so_far(self):
        """Once the words of a clip show, the utterances before it have
        ended: every later line starts with their text exactly as the final
        line has it, and the final line is the last partial's text."""
        reading = self.reading()
        events = self.assert_host_lines(reading.run)
        final = words(events[-1]["text"])
        reference, clip_of = reading.reference()
        # Where each clip's words end in the final text.
        ends = [0] * len(reading.references)
        for i, j in matches(reference, final):
            ends[clip_of[i]] = j + 1
        for clip in range(1, len(ends)):
            ends[clip] = max(ends[clip], ends[clip - 1])
        reached = 0  # the furthest clip whose words a line has shown
        for number, event in enumerate(events[:-1]):
            text = words(event["text"])
            heard = [clip_of[i] for i, _ in matches(reference, text, open_end=True)]
            latest = [clip for clip in set(heard) if heard.count(clip) >= 2]
            reached = max([reached] + latest)
            with self.subTest(line=number, text=event["text"]):
                if reached > 0:
                    self.assertEqual(text[:ends[reached - 1]], final[:ends[reached - 1]],
                                     f"the words before clip {reached} are not the final's")
        self.assertGreater(reached, len(ends) // 2, "the partial lines never caught up")
        self.assertEqual(events[-1]["text"], events[-2]["text"])

    def test_ten_seconds_of_silence_after_speech_add_no_words(self):
        folder = Path(self.folder) / "silence"
        script = [("quiet", pipe_microphone.floor(1.0)),
                  ("goforward", pipe_microphone.recording(TESTDATA / "goforward.raw")),
                  ("silence", pipe_microphone.floor(10.0))]
        spoken = words("Go forward 10 meters.")
        run, clips = dictate(folder, script, lambda heard: set(spoken) <= set(heard))
        events = self.assert_host_lines(run)
        self.assertEqual(words(events[-1]["text"]), spoken)
        # The line that first held the words, and every line after it, the
        # final included: none adds a word.
        first = next(n for n, event in enumerate(events) if words(event["text"]) == spoken)
        for event in events[first:]:
            self.assertEqual(words(event["text"]), spoken, events)
        self.assertEqual(events[-1]["text"], events[-2]["text"])
        # The silence was heard: it ended before the stop.
        self.assertLess(clips[-1].last - run.started, run.stopped)


if __name__ == "__main__":
    unittest.main()
