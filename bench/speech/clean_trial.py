#!/usr/bin/python3
"""How tuvane-speech's noise suppression moves the word error rate, offline.

Each half's dictations (a condition's sentences one after another, and
pocketsphinx-testdata's clips), and the testdata clips with pink noise at 20
and 10 dB too (people reading, where the other noisy dictations are
synthesized voices), each after the five leads of the floor, are decoded as
tuvane-speech decodes them (speech_file_decoder --as-tuvane), without the
cleaning and with each setting given; the errors of the five leads are
pooled per condition, as the accuracy figures are taken.

  clean_trial.py PATH/TO/speech_file_decoder [--half tuning|report]
                 [--only CONDITION,...] [--no-baseline] [SETTING ...]
    SETTING: "default" (the program's) or LEVEL:BELOW:ABOVE (see
    speech_file_decoder); none: the program's own.

Run with Debian's /usr/bin/python3 (numpy). Figures, never pass/fail.
"""
import argparse
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import accuracy_latency  # noqa: E402
import speech_corpus  # noqa: E402
import speech_peer  # noqa: E402

JOBS = speech_peer.JOBS


def decode(decoder, recording, flags):
    done = subprocess.run([str(decoder), "--as-tuvane", *flags], input=f"{recording.path}\n",
                          capture_output=True, text=True, check=True)
    return done.stdout.partition("\t")[2].strip()


def read_in_noise(testdata, snr, work):
    """The testdata dictation with pink noise `snr` dB under its speech."""
    path = Path(work) / "dictations" / f"testdata-pink{snr}dB.raw"
    if not path.exists():
        samples = speech_corpus.read_raw(testdata.path)
        noise = speech_corpus.pink_noise(speech_corpus.seeded(f"testdata pink {snr}"),
                                         len(samples))
        speech_corpus.write_raw(path, speech_corpus.with_noise(
            samples, noise, snr, speech_corpus.active_power(samples)))
    return speech_corpus.Recording(f"dictation/testdata-pink{snr}dB", f"testdata pink {snr} dB",
                                   testdata.half, path, testdata.reference)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("decoder")
    parser.add_argument("settings", nargs="*")
    parser.add_argument("--half", default="tuning", choices=("tuning", "report"))
    parser.add_argument("--jobs", type=int, default=JOBS)
    parser.add_argument("--only", default="",
                        help="the conditions to decode, comma-separated (default all)")
    parser.add_argument("--no-baseline", action="store_true",
                        help="leave out the decoding without cleaning")
    parser.add_argument("--work", default=str(HERE.parents[1] / "build" / "speech-bench"))
    args = parser.parse_intermixed_args()
    work = Path(args.work)
    recordings = speech_corpus.Corpus(work).build(print)
    long_ones = accuracy_latency.dictations(recordings, work, args.half)
    long_ones += [read_in_noise(long_ones[0], snr, work) for snr in (20, 10)]
    if args.only:
        long_ones = [r for r in long_ones if r.condition in args.only.split(",")]
    variants = [(r, speech_corpus.led(r, lead, work / "led")) for r in long_ones
                for lead in speech_corpus.LEADS]
    trials = [] if args.no_baseline else [("as tuvane-speech, no cleaning", [])]
    trials += [(f"--clean {s}", ["--clean", s]) for s in (args.settings or ["default"])]
    print("| decoding | " + " | ".join(r.condition for r in long_ones) + " |")
    print("|---|" + "---:|" * len(long_ones))
    for label, flags in trials:
        started = time.monotonic()
        with ThreadPoolExecutor(args.jobs) as pool:
            texts = list(pool.map(lambda v: decode(args.decoder, v[1], flags), variants))
        figures = []
        for r in long_ones:
            pairs = [(v.reference, t) for (owner, v), t in zip(variants, texts) if owner is r]
            figures.append(speech_corpus.wer(pairs))
        print(f"| {label} | " + " | ".join(f"{f:.3f}" for f in figures) +
              f" |  ({time.monotonic() - started:.0f} s)", flush=True)


if __name__ == "__main__":
    main()
