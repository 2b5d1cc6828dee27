"""The speech bench's multilingual recordings: a dozen sentences in each of
the thirteen languages that tuvane-speech has a locale for, spoken by
espeak-ng, and again by festival in the languages Debian has a festival
voice for.

One condition per language and voice. The sentences (sentences/LANG.txt,
written for this bench) are plain everyday speech without digits. A line is
what was said; where the synthesizer cannot read the written form, a tab
follows it and then what the synthesizer reads: kana for Japanese (espeak-ng
1.51 says "Chinese letter" for each kanji) and pinyin with tone numbers for
Chinese (its Mandarin voice turns characters into pinyin and then reads the
tone numbers as English digits; its pinyin voice reads pinyin well). Every recording is made as the
English set's clean recordings are: 16 kHz mono s16le, levelled to the same
speaking power, 0.5 s of the noise floor before and 0.8 s after. The
synthesis is deterministic (fixed voice, speed and pitch), so every machine
makes the same files; they are cached in the bench's build folder.

Chinese and Japanese are scored by characters (no spaces between words),
every other language by words.
"""
import subprocess
from dataclasses import dataclass
from pathlib import Path

import speech_corpus

HERE = Path(__file__).resolve().parent
ESPEAK_SPEED = 160   # words a minute (espeak-ng's default is 175)
ESPEAK_PITCH = 50    # espeak-ng's default, named so it never drifts


@dataclass(frozen=True)
class Condition:
    name: str        # "fr" for espeak-ng, "ru festival" for a festival voice
    language: str    # the Whisper language code, as in "<|fr|>"
    locale: str      # the locale tuvane-speech is started with for it
    synthesizer: str  # "espeak" or "festival"
    voice: str       # espeak-ng's voice name, or festival's voice function
    units: str       # "words" or "characters": how its errors are counted


def _espeak(language, locale, voice, units="words"):
    return Condition(language, language, locale, "espeak", voice, units)


# The locale table's thirteen languages, in its order, each with the
# espeak-ng voice of that locale's region.
ESPEAK = (
    _espeak("en", "en-US", "en-us"),
    _espeak("fr", "fr-FR", "fr-fr"),
    _espeak("es", "es-ES", "es"),
    _espeak("de", "de-DE", "de"),
    _espeak("it", "it-IT", "it"),
    _espeak("pt", "pt-BR", "pt-br"),
    _espeak("ar", "ar-SA", "ar"),
    _espeak("zh", "zh-CN", "cmn-latn-pinyin", "characters"),
    _espeak("ja", "ja-JP", "ja", "characters"),
    _espeak("ko", "ko-KR", "ko"),
    _espeak("nl", "nl-NL", "nl"),
    _espeak("ru", "ru-RU", "ru"),
    _espeak("tr", "tr-TR", "tr"),
)
# Debian 12's festival voices in those languages (festvox-us-slt-hts,
# festvox-italp16k, festvox-ru); the Italian voice reads Latin-1.
FESTIVAL = (
    Condition("en festival", "en", "en-US", "festival", "voice_cmu_us_slt_arctic_hts", "words"),
    Condition("it festival", "it", "it-IT", "festival", "voice_lp_diphone", "words"),
    Condition("ru festival", "ru", "ru-RU", "festival", "voice_msu_ru_nsh_clunits", "words"),
)
CONDITIONS = ESPEAK + FESTIVAL
FESTIVAL_ENCODING = {"it": "latin-1"}
BY_NAME = {c.name: c for c in CONDITIONS}


def sentences(language):
    """[(what was said, what the synthesizer reads)] for one language."""
    pairs = []
    for line in (HERE / "sentences" / f"{language}.txt").read_text(encoding="utf-8").splitlines():
        if line.strip():
            said, _, read = line.partition("\t")
            pairs.append((said.strip(), (read or said).strip()))
    return pairs


def error_rate(condition, pairs):
    """The condition's pooled error rate over (reference, hypothesis) pairs:
    words, or characters for Chinese and Japanese."""
    if condition.units == "characters":
        return speech_corpus.corpus_character_error_rate(pairs)
    return speech_corpus.wer(pairs)


def units(condition, text):
    return (speech_corpus.characters(text) if condition.units == "characters"
            else speech_corpus.words(text))


def synthesize(condition, text, target, scratch):
    """One sentence as a 16 kHz raw file, through a wav in `scratch`."""
    wav = scratch / (target.stem + ".wav")
    if condition.synthesizer == "espeak":
        subprocess.run(["espeak-ng", "-v", condition.voice, "-s", str(ESPEAK_SPEED),
                           "-p", str(ESPEAK_PITCH), "-w", str(wav), text],
                       check=True, capture_output=True)
    else:
        txt = scratch / (target.stem + ".txt")
        txt.write_text(text + "\n", encoding=FESTIVAL_ENCODING.get(condition.language, "utf-8"))
        subprocess.run(["text2wave", "-eval", f"({condition.voice})", str(txt), "-o",
                        str(wav)], check=True, capture_output=True)
        txt.unlink()
    speech_corpus.to_raw(wav, target)
    wav.unlink()


class MultilingualCorpus:
    """Every condition's recordings, made once into FOLDER/multilingual."""

    def __init__(self, folder, conditions=CONDITIONS):
        self.folder = Path(folder) / "multilingual"
        self.conditions = conditions

    def build(self, progress=print):
        """Makes what is missing; returns every Recording (condition: the
        condition's name, half: "multilingual")."""
        recordings = []
        for condition in self.conditions:
            folder = self.folder / speech_corpus.slug(condition.name)
            folder.mkdir(parents=True, exist_ok=True)
            for index, (said, read) in enumerate(sentences(condition.language)):
                name = f"s{index:02d}"
                path = folder / f"{name}.raw"
                if not path.exists():
                    progress(f"  synthesizing {condition.name} sentence {index + 1}")
                    self._record(condition, read, path, f"{condition.name}/{name}")
                recordings.append(speech_corpus.Recording(
                    f"{speech_corpus.slug(condition.name)}/{name}", condition.name,
                    "multilingual", path, said))
        return recordings

    def _record(self, condition, text, path, seed):
        speech = path.with_suffix(".speech")
        synthesize(condition, text, speech, path.parent)
        samples = speech_corpus.read_raw(speech)
        speech.unlink()
        level = speech_corpus.SPEECH_RMS / (speech_corpus.active_power(samples) ** 0.5)
        speech_corpus.write_raw(path, speech_corpus.padded(samples * level,
                                                           speech_corpus.seeded(seed)))


def dictations(recordings, work):
    """One long recording per condition, its sentences one after another (as
    the English set's dictations are made)."""
    folder = Path(work) / "multilingual" / "dictations"
    folder.mkdir(parents=True, exist_ok=True)
    result = []
    for condition in CONDITIONS:
        parts = [r for r in recordings if r.condition == condition.name]
        if not parts:
            continue
        path = folder / f"{speech_corpus.slug(condition.name)}.raw"
        if not path.exists():
            tmp = path.with_suffix(".part")
            tmp.write_bytes(b"".join(r.path.read_bytes() for r in parts))
            tmp.replace(path)
        result.append(speech_corpus.Recording(
            f"dictation/{speech_corpus.slug(condition.name)}", condition.name, "multilingual",
            path, " ".join(r.reference for r in parts)))
    return result
