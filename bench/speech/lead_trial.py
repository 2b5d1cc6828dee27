#!/usr/bin/python3
"""How much the peer's word error rate moves when the same dictation starts
after a little more quiet.

Through the rig, tuvane-speech hears the microphone's noise floor from the
ready line until the recording starts (the model's load and the settling,
about a second, never the same twice); the peer reads the file from its
first sample. This decodes each report-half dictation as
pocketsphinx_continuous -infile does (speech_file_decoder), after 0, 0.5, 1,
1.5 and 2 s of the bench's floor (+-2/32768), and prints the word error rate
of each: the spread that one run of either program cannot tell apart.

  lead_trial.py PATH/TO/speech_file_decoder [CONDITION ...]   (default: all six)

Run with Debian's /usr/bin/python3 (numpy), after accuracy_latency.py has made
the recordings. Figures, never pass/fail.
"""
import argparse
import statistics
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import accuracy_latency  # noqa: E402
import speech_corpus  # noqa: E402
import speech_peer  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("decoder")
    parser.add_argument("conditions", nargs="*")
    parser.add_argument("--work", default=str(HERE.parents[1] / "build" / "speech-bench"))
    args = parser.parse_args()
    work = Path(args.work)
    recordings = speech_corpus.Corpus(work).build(print)
    long_ones = [r for r in accuracy_latency.dictations(recordings, work)
                 if not args.conditions or r.condition in args.conditions]
    variants = [(r, lead, speech_corpus.led(r, lead, work / "led"))
                for r in long_ones for lead in speech_corpus.LEADS]
    texts = speech_peer.decode(args.decoder, [v for _, _, v in variants])
    leads = " | ".join(f"{lead:g} s" for lead in speech_corpus.LEADS)
    print(f"| condition | {leads} | median |")
    for r in long_ones:
        figures = [speech_corpus.wer([(v.reference, texts[v.name])])
                   for owner, _, v in variants if owner is r]
        print(f"| {r.condition} | " + " | ".join(f"{f:.3f}" for f in figures) +
              f" | {statistics.median(figures):.3f} |")


if __name__ == "__main__":
    main()
