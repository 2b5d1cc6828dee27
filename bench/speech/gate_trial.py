#!/usr/bin/python3
"""A trial of a level gate in front of the recognizer, against background voices.

In the babble recordings most of the extra words come from the other voices,
which go on between the dictated sentences: the decoder's voice activity
detection hears speech there and never closes the utterance. The gate passes
the audio in 10 ms frames and replaces each frame that is more than DEPTH dB
below the loudest frame of the last 5 s with the bench's noise floor, unless a
loud enough frame lies within 200 ms before it or LOOK_AHEAD ms after it.

Each (depth, look-ahead) is applied to the dictations of both halves (as the
accuracy figures are taken: a condition's sentences one after another), which
are then decoded as pocketsphinx_continuous -infile decodes them
(speech_file_decoder); the ungated dictations give the peer's figures.

  gate_trial.py PATH/TO/speech_file_decoder [DEPTH:LOOK_AHEAD ...]   (default 25:0 22:0 22:150)

Run with Debian's /usr/bin/python3 (numpy), after accuracy_latency.py has made
the recordings. Figures, never pass/fail.
"""
import argparse
import sys
import time
from collections import deque
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import accuracy_latency  # noqa: E402
import speech_corpus  # noqa: E402
import speech_peer  # noqa: E402
import speech_tuning  # noqa: E402

FRAME = speech_corpus.RATE // 100
HOLD_FRAMES = 20
WINDOW_FRAMES = 500


def gate(samples, depth, look_ahead_frames, rng):
    count = len(samples) // FRAME
    frames = samples[:count * FRAME].reshape(count, FRAME)
    levels = 10 * np.log10((frames ** 2).mean(axis=1) + 1e-9)
    kept = np.zeros(count, dtype=bool)
    loudest = deque()  # (frame, level), levels falling: the window's loudest first
    hold = 0
    for i, level in enumerate(levels):
        while loudest and loudest[0][0] <= i - WINDOW_FRAMES:
            loudest.popleft()
        while loudest and loudest[-1][1] <= level:
            loudest.pop()
        loudest.append((i, level))
        if level >= loudest[0][1] - depth:
            kept[max(0, i - look_ahead_frames):i] = True
            hold = HOLD_FRAMES
        if hold > 0:
            kept[i] = True
            hold -= 1
    out = samples.copy()
    for i in np.flatnonzero(~kept):
        out[i * FRAME:(i + 1) * FRAME] = rng.integers(-speech_corpus.FLOOR,
                                                      speech_corpus.FLOOR + 1, FRAME)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("decoder")
    parser.add_argument("settings", nargs="*", default=["25:0", "22:0", "22:150"])
    parser.add_argument("--work", default=str(HERE.parents[1] / "build" / "speech-bench"))
    args = parser.parse_args()
    work = Path(args.work)
    recordings = speech_corpus.Corpus(work).build(print)
    for half in ("tuning", "report"):
        long_ones = accuracy_latency.dictations(recordings, work, half)
        rows = [("none (the peer)", speech_peer.decode(args.decoder, long_ones))]
        for setting in args.settings:
            depth, look_ahead = (float(v) for v in setting.split(":"))
            folder = work / f"gated-{half}-{setting.replace(':', '-')}"
            folder.mkdir(exist_ok=True)
            gated = []
            for r in long_ones:
                path = folder / r.path.name
                if not path.exists():
                    samples = speech_corpus.read_raw(r.path)
                    speech_corpus.write_raw(path, gate(samples, depth, int(look_ahead) // 10,
                                                       speech_corpus.seeded(r.name)))
                gated.append(speech_corpus.Recording(r.name, r.condition, half, path,
                                                     r.reference))
            rows.append((f"{depth:g} dB, look-ahead {look_ahead:g} ms",
                         speech_peer.decode(args.decoder, gated)))
        print(f"[{time.strftime('%H:%M:%S')}] {half} half")
        print("| gate | " + " | ".join(speech_corpus.DICTATIONS) + " |")
        for label, texts in rows:
            figures = speech_tuning.by_condition(long_ones, half, texts)
            print(f"| {label} | " + " | ".join(f"{figures[c]:.3f}"
                                                for c in speech_corpus.DICTATIONS) + " |")


if __name__ == "__main__":
    main()
