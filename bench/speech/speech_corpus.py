"""The recordings of the speech bench: pocketsphinx-testdata's clips and a set
of read sentences that the bench synthesizes itself, clean and in noise.

Every recording is a raw file, signed 16-bit, mono, 16 kHz: what the peer
reads with -infile and what the rig plays into the microphone. They are made
once and cached in the bench's build folder (never in git); a file that
exists is reused.

The sentences (sentences.txt, written for this bench) are spoken by three
synthetic voices in turn: festival's kal (diphone) and slt (HTS) voices and
espeak-ng. Sentence i belongs to the tuning half when i is even and to the
report half when it is odd, so every voice is in both halves.
"""
import hashlib
import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import numpy as np

# The word error rate is the speech suites' own, so the bench and the tests
# count errors alike.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
from word_errors import (characters, corpus_character_error_rate,  # noqa: E402,F401
                         corpus_word_error_rate as wer, words)

HERE = Path(__file__).resolve().parent
TESTDATA = Path("/usr/share/pocketsphinx/test/data")
RATE = 16000
VOICES = ("kal", "slt", "espeak")
# Noise at two signal-to-noise ratios, pink (a steady hiss with the weight in
# the low frequencies, like a fan or a car) and babble (six other voices
# talking at once, as in a busy room: fewer would be words that the
# recognizer rightly writes down).
CONDITIONS = ("clean", "pink 20 dB", "pink 10 dB", "babble 20 dB", "babble 10 dB")
# Every dictation the figures are taken on: pocketsphinx-testdata's clips,
# then the synthesized sentences in each condition.
DICTATIONS = ("testdata",) + CONDITIONS
LEAD_SECONDS = 0.5   # quiet before the sentence: the decoder's voice detection
TRAIL_SECONDS = 0.8  # needs some, and needs a pause after it to end the utterance
FLOOR = 2            # the noise floor, +-2/32768, so no sample run is digital silence
BABBLE_TALKERS = 6
SPEECH_RMS = 3000.0  # about -21 dBFS while speaking: a microphone at a sane gain


@dataclass(frozen=True)
class Recording:
    name: str        # unique: condition, sentence number and voice
    condition: str   # one of CONDITIONS, or "testdata"
    half: str        # "tuning", "report" or "testdata"
    path: Path       # the raw file
    reference: str   # what was said, lower case

    def seconds(self):
        return self.path.stat().st_size / 2 / RATE


def sentences():
    return [line.strip() for line in (HERE / "sentences.txt").read_text().splitlines()
            if line.strip()]


def half_of(index):
    return "tuning" if index % 2 == 0 else "report"


def read_raw(path):
    return np.fromfile(path, dtype="<i2").astype(np.float64)


def write_raw(path, samples):
    clipped = np.clip(np.round(samples), -32768, 32767).astype("<i2")
    tmp = Path(str(path) + ".part")
    clipped.tofile(tmp)
    os.replace(tmp, path)


def to_raw(source, target, extra=()):
    """Any audio file as 16 kHz mono raw, through sox."""
    subprocess.run(["sox", *extra, str(source), "-t", "raw", "-r", str(RATE), "-e", "signed",
                    "-b", "16", "-c", "1", str(target)], check=True, capture_output=True)


def synthesize(voice, text, target, scratch):
    wav = scratch / (target.stem + ".wav")
    if voice == "espeak":
        subprocess.run(["espeak-ng", "-v", "en-us", "-w", str(wav), text], check=True,
                       capture_output=True)
    else:
        scheme = {"kal": "(voice_kal_diphone)", "slt": "(voice_cmu_us_slt_arctic_hts)"}[voice]
        txt = scratch / (target.stem + ".txt")
        txt.write_text(text + "\n")
        subprocess.run(["text2wave", "-eval", scheme, str(txt), "-o", str(wav)], check=True,
                       capture_output=True)
        txt.unlink()
    to_raw(wav, target)
    wav.unlink()


# How much quiet a repeated dictation starts with, one lead per run. The
# decoder's noise estimate and cut points depend on it, so one run of either
# program cannot tell its figure from that luck; each run of both programs
# gets the same lead.
LEADS = (0.0, 0.5, 1.0, 1.5, 2.0)


def led(recording, lead, folder):
    """`recording` after `lead` seconds of the noise floor (itself at 0 s)."""
    if lead == 0:
        return recording
    # The folder's name too: each half's dictations have the same file names.
    path = Path(folder) / f"{recording.path.parent.name}-{recording.path.stem}-{lead:g}.raw"
    if not path.exists():
        path.parent.mkdir(parents=True, exist_ok=True)
        floor = seeded(f"{recording.name}{lead}").integers(-FLOOR, FLOOR + 1, int(lead * RATE))
        write_raw(path, np.concatenate([floor, read_raw(recording.path)]))
    return Recording(f"{recording.name}/{lead:g}", recording.condition, recording.half, path,
                     recording.reference)


def seeded(name):
    """A random generator of its own for each file, so the noise is the same
    on every machine and every run."""
    return np.random.default_rng(int(hashlib.sha256(name.encode()).hexdigest()[:16], 16))


def active_power(samples):
    """Mean power over the 20 ms frames within 40 dB of the loudest one: the
    level while speaking, whatever the length of the pauses."""
    frame = RATE // 50
    count = len(samples) // frame
    powers = (samples[:count * frame].reshape(count, frame) ** 2).mean(axis=1)
    return powers[powers > powers.max() * 1e-4].mean()


def pink_noise(rng, length):
    spectrum = np.fft.rfft(rng.standard_normal(length))
    frequencies = np.arange(len(spectrum), dtype=np.float64)
    frequencies[0] = 1.0
    return np.fft.irfft(spectrum / np.sqrt(frequencies), length)


def babble(talkers, length):
    """Other voices at once, each repeated to fill the recording."""
    mixed = np.zeros(length)
    for offset, talker in enumerate(talkers):
        start = int(offset * 0.37 * RATE) % len(talker)  # they do not start together
        mixed += np.resize(np.roll(talker, -start), length)
    return mixed


def padded(speech, rng):
    lead, trail = np.zeros(int(LEAD_SECONDS * RATE)), np.zeros(int(TRAIL_SECONDS * RATE))
    samples = np.concatenate([lead, speech, trail])
    return samples + rng.integers(-FLOOR, FLOOR + 1, len(samples))


def with_noise(samples, noise, snr_db, speech_power):
    noise = noise * np.sqrt(speech_power / 10 ** (snr_db / 10) / np.mean(noise ** 2))
    return samples + noise


class Corpus:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.clean_folder = self.folder / "clean-speech"
        self.recordings = []

    def build(self, progress=print):
        """Makes what is missing; returns every Recording."""
        self.clean_folder.mkdir(parents=True, exist_ok=True)
        for condition in CONDITIONS:
            (self.folder / slug(condition)).mkdir(exist_ok=True)
        texts = sentences()
        speech = self._clean_speech(texts, progress)
        recordings = []
        for index, text in enumerate(texts):
            voice = VOICES[index % len(VOICES)]
            name = f"s{index:02d}-{voice}"
            level = SPEECH_RMS / np.sqrt(active_power(speech[index]))
            clean = padded(speech[index] * level, seeded(name))
            power = active_power(speech[index] * level)
            # Babble: the six sentences after this one in its half.
            others = [speech[(index + 2 * k) % len(texts)]
                      for k in range(1, BABBLE_TALKERS + 1)]
            noises = {"pink": pink_noise(seeded(name + "pink"), len(clean)),
                      "babble": babble(others, len(clean))}
            for condition in CONDITIONS:
                path = self.folder / slug(condition) / f"{name}.raw"
                if not path.exists():
                    if condition == "clean":
                        write_raw(path, clean)
                    else:
                        kind, snr, _ = condition.split()
                        write_raw(path, with_noise(clean, noises[kind], float(snr), power))
                recordings.append(Recording(f"{slug(condition)}/{name}", condition,
                                            half_of(index), path, text))
        recordings += self._testdata()
        self.recordings = recordings
        return recordings

    def _clean_speech(self, texts, progress):
        speech = []
        for index, text in enumerate(texts):
            voice = VOICES[index % len(VOICES)]
            path = self.clean_folder / f"s{index:02d}-{voice}.raw"
            if not path.exists():
                progress(f"  synthesizing sentence {index + 1}/{len(texts)} ({voice})")
                synthesize(voice, text, path, self.clean_folder)
            speech.append(read_raw(path))
        return speech

    def _testdata(self):
        folder = self.folder / "testdata"
        folder.mkdir(exist_ok=True)
        recordings = [Recording("testdata/goforward", "testdata", "testdata",
                                TESTDATA / "goforward.raw", "go forward ten meters")]
        for line in (TESTDATA / "librivox" / "transcription").read_text().splitlines():
            text, _, name = line.rpartition(" (")
            name = name.rstrip(")")
            path = folder / f"{name}.raw"
            if not path.exists():
                to_raw(TESTDATA / "librivox" / f"{name}.wav", path)
            reference = text.replace("<s>", "").replace("</s>", "").strip().lower()
            recordings.append(Recording(f"testdata/{name}", "testdata", "testdata", path,
                                        reference))
        return recordings


def slug(condition):
    return condition.replace(" ", "")
