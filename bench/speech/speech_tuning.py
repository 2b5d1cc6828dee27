"""Which decoder settings lower the word error rate: each trial decodes the
tuning half's dictations (a condition's sentences one after another, as the
accuracy figures are taken) with the peer's engine (speech_file_decoder,
which decodes as pocketsphinx_continuous -infile does), and the trials that
help are then decoded once on the report half's dictations to confirm.

Results are cached per trial and half in the bench folder
(tuning-dictations.json), so a run that was interrupted goes on where it
stopped.
"""
import json
import time
from pathlib import Path

import speech_corpus
import speech_peer

FAST = ["-fwdflat", "no", "-bestpath", "no"]  # the fast pass only, as tuvane-speech once decoded
CONDITIONS = speech_corpus.DICTATIONS


def trials(typical_mean):
    """(label, flags) in the order they run; later ones combine what helped."""
    mean = ",".join(f"{v:.2f}" for v in typical_mean)
    return [
        ("defaults", []),
        ("-fwdflat no -bestpath no (fast pass only)", FAST),
        ("-cmninit typical", ["-cmninit", mean]),
        # Fewer words where the noise sounds like speech: a dearer word
        # (insertion penalty), a cheaper pause (silence and filler
        # probabilities), or a stricter voice activity detection.
        ("-wip 0.2", ["-wip", "0.2"]),
        ("-wip 0.05", ["-wip", "0.05"]),
        ("-silprob 0.05", ["-silprob", "0.05"]),
        ("-fillprob 1e-4", ["-fillprob", "1e-4"]),
        ("-vad_threshold 3", ["-vad_threshold", "3.0"]),
        # The language model weighed more in every pass.
        ("-lw 8 -fwdflatlw 10 -bestpathlw 11",
         ["-lw", "8", "-fwdflatlw", "10", "-bestpathlw", "11"]),
        # A wider search: noise keeps many more states alive than the beams
        # and the per-frame limit let through by default.
        ("wide beams, no per-frame limit",
         ["-beam", "1e-60", "-wbeam", "1e-40", "-pbeam", "1e-60", "-maxhmmpf", "-1"]),
        # A long quiet stretch (a near-silent microphone) before the speech
        # throws the first words off: the voice activity detection's noise
        # level, or the noise subtraction of the front end.
        ("-remove_silence no", ["-remove_silence", "no"]),
        ("-remove_noise no", ["-remove_noise", "no"]),
    ]


class Tuning:
    def __init__(self, folder, decoder, recordings, progress=print):
        self.folder = Path(folder)
        self.decoder = decoder
        self.recordings = recordings
        self.progress = progress
        self.cache_path = self.folder / "tuning-dictations.json"
        self.cache = json.loads(self.cache_path.read_text()) if self.cache_path.exists() else {}

    def typical_mean(self):
        """The cepstral mean the decoder ends the tuning half's clean
        dictation with: the typical one for this microphone level."""
        if "typical_mean" not in self.cache:
            clean = next(r for r in self.recordings
                         if r.half == "tuning" and r.condition == "clean")
            self.cache["typical_mean"] = speech_peer.final_mean(clean.path)
            self._save()
        return self.cache["typical_mean"]

    def run(self, label, flags, half, conditions=CONDITIONS):
        key = f"{half}|{' '.join(flags)}"
        entry = self.cache.setdefault(key, {"label": label, "flags": flags, "half": half,
                                            "texts": {}, "seconds": 0.0})
        missing = [r for r in self.recordings if r.half == half and r.condition in conditions
                   and r.name not in entry["texts"]]
        if missing:
            started = time.monotonic()
            entry["texts"].update(speech_peer.decode(self.decoder, missing, flags))
            entry["seconds"] += time.monotonic() - started
            self._save()
        figures = by_condition(self.recordings, half, entry["texts"])
        self.progress(f"  {half:6} {label:40} " + "  ".join(
            f"{c} {figures[c]:.3f}" for c in CONDITIONS if c in figures))
        return figures

    def _save(self):
        tmp = self.cache_path.with_suffix(".part")
        tmp.write_text(json.dumps(self.cache))
        tmp.replace(self.cache_path)


def by_condition(recordings, half, texts):
    figures = {}
    for condition in CONDITIONS:
        pairs = [(r.reference, texts[r.name]) for r in recordings
                 if r.half == half and r.condition == condition and r.name in texts]
        if pairs:
            figures[condition] = speech_corpus.wer(pairs)
    return figures


def combine(flag_lists):
    """One flag list from several; a later value of a flag wins."""
    values = {}
    for flags in flag_lists:
        for name, value in zip(flags[::2], flags[1::2]):
            values[name] = value
    return [word for pair in values.items() for word in pair]
