#!/usr/bin/python3
"""The Whisper engine offline, on the speech bench's dictations, beside the
committed PocketSphinx figures: run by hand, figures never pass/fail.

  whisper_trial.py [--models tiny,base,tiny.en,base.en] [--cores 0,1]
                   [--threads 2] [--reference PYTHON] [--out FILE]
  whisper_trial.py --table FILE      a results file as bench/README.md's tables

Each condition's dictation (the report half's sentences one after another,
and pocketsphinx-testdata's clips: the recordings accuracy_latency.py plays)
goes through build/bench/speech/whisper_file_transcriber --utterances, which
cuts it at its pauses as tuvane-speech does and decodes each utterance once,
pinned with taskset to --cores. Every recording of those dictations is also
decoded alone, one clip each: the time one short utterance takes, and the
audio that the reference decodes too.

--reference PYTHON (a venv with transformers and torch) adds the reference
implementation's greedy transcription of the same clips (whisper_reference.py,
same model, two threads) as a column beside ours.

The word error rate is the shared tests/support/word_errors.py. Models come
from the standard hub cache (HF_HUB_CACHE, else HF_HOME/hub, else
~/.cache/huggingface/hub), put there by tuvane-models add.
"""
import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))
import accuracy_latency  # noqa: E402
import speech_corpus  # noqa: E402

TRANSCRIBER = ROOT / "build" / "bench" / "speech" / "whisper_file_transcriber"
COMMITTED = HERE / "results" / "accuracy-2026-12-30.json"


def say(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def hub_cache():
    if os.environ.get("HF_HUB_CACHE"):
        return Path(os.environ["HF_HUB_CACHE"])
    if os.environ.get("HF_HOME"):
        return Path(os.environ["HF_HOME"]) / "hub"
    return Path.home() / ".cache" / "huggingface" / "hub"


def model_folder(name):
    repo = hub_cache() / f"models--openai--whisper-{name}"
    revision = (repo / "refs" / "main").read_text().strip()
    return repo / "snapshots" / revision


def transcriber(name, files, args, utterances):
    """{file: (text, seconds)}: each file's text and the time it took (the
    whole file's decoding, or the clip's encoder and decoder)."""
    command = ["taskset", "-c", args.cores, str(TRANSCRIBER), "--threads", str(args.threads)]
    if not name.endswith(".en"):
        command += ["--language", "<|en|>"]
    if utterances:
        command.append("--utterances")
    done = subprocess.run(command + [str(model_folder(name))] + [str(f) for f in files],
                          capture_output=True, text=True, check=True)
    lines = done.stdout.splitlines()
    result = {}
    for text_line, time_line in zip(lines[::2], lines[1::2]):
        file, _, text = text_line.partition("\t")
        seconds = sum(float(s) for s in re.findall(r"([0-9.]+) s\b", time_line))
        result[file] = (text, seconds)
    return result


def dictation_rows(name, long_ones, args):
    say(f"{name}: {len(long_ones)} dictations, cut at pauses")
    decoded = transcriber(name, [r.path for r in long_ones], args, True)
    rows = {}
    for r in long_ones:
        text, seconds = decoded[str(r.path)]
        rows[r.condition] = {"wer": speech_corpus.wer([(r.reference, text)]),
                             "words": len(speech_corpus.words(r.reference)),
                             "audio_seconds": r.seconds(), "decode_seconds": seconds,
                             "real_time_factor": seconds / r.seconds(), "text": text}
        say(f"  {r.condition:13} WER {rows[r.condition]['wer']:.3f}  "
            f"RTF {rows[r.condition]['real_time_factor']:.3f}")
    return rows


def clip_rows(name, clips, args):
    """Per condition: the pooled WER of its clips decoded one each, and the
    decoding time of a clip (encoder and decoder)."""
    say(f"{name}: {len(clips)} clips, one window each")
    decoded = transcriber(name, [r.path for r in clips], args, False)
    rows = {}
    for condition in speech_corpus.DICTATIONS:
        mine = [r for r in clips if r.condition == condition]
        times = [decoded[str(r.path)][1] for r in mine]
        rows[condition] = {
            "clips": len(mine),
            "wer": speech_corpus.wer([(r.reference, decoded[str(r.path)][0]) for r in mine]),
            "median_clip_seconds": statistics.median(r.seconds() for r in mine),
            "median_decode_seconds": statistics.median(times),
            "max_decode_seconds": max(times),
            "texts": {r.name: decoded[str(r.path)][0] for r in mine}}
        say(f"  {condition:13} WER {rows[condition]['wer']:.3f}  a clip of median "
            f"{rows[condition]['median_clip_seconds']:.1f} s: median "
            f"{rows[condition]['median_decode_seconds']:.2f} s")
    return rows


def add_reference(rows, name, clips, python, cores, work):
    """The reference's greedy text for each clip (whisper_reference.py),
    cached in the work folder as the peer's texts are."""
    cache = Path(work) / f"reference-{name}.json"
    if not cache.exists():
        say(f"{name}: the reference on {len(clips)} clips")
        done = subprocess.run(["taskset", "-c", cores, python,
                               str(HERE / "whisper_reference.py"), f"openai/whisper-{name}"]
                              + [str(r.path) for r in clips],
                              capture_output=True, text=True, check=True)
        cache.write_text(done.stdout)
    texts = {str(Path(clip).resolve()): text
             for clip, text in json.loads(cache.read_text()).items()}
    for condition, row in rows.items():
        mine = [r for r in clips if r.condition == condition]
        heard = {r.name: texts[str(r.path.resolve())] for r in mine}
        row["reference_wer"] = speech_corpus.wer([(r.reference, heard[r.name]) for r in mine])
        row["reference_texts"] = heard
        say(f"  {condition:13} ours {row['wer']:.3f}  reference {row['reference_wer']:.3f}")


def markdown(results):
    """The figures as bench/README.md shows them: one table per model."""
    peers = results["pocketsphinx"]
    lines = []
    for name, figures in results["models"].items():
        lines += [f"whisper-{name} (load average {figures['load_average'][0]:.0f} to "
                  f"{figures['load_average'][1]:.0f}):", "",
                  "| condition | words | cut at pauses | one clip each | reference, one clip "
                  "each | ours / reference | PocketSphinx: ours, pocketsphinx_continuous | "
                  "decode time / audio, cut at pauses | one clip: median length, median "
                  "(max) decode |", "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for condition, row in figures["dictations"].items():
            clip = figures["clips"][condition]
            ref = clip.get("reference_wer")
            ratio = "" if not ref else f"{clip['wer'] / ref:.2f}"
            lines.append(
                f"| {condition} | {row['words']} | {row['wer']:.3f} | {clip['wer']:.3f} | "
                f"{'' if ref is None else f'{ref:.3f}'} | {ratio} | "
                f"{peers[condition]['ours']:.3f}, {peers[condition]['peer']:.3f} | "
                f"{row['real_time_factor']:.2f} | {clip['median_clip_seconds']:.1f} s: "
                f"{clip['median_decode_seconds']:.2f} s ({clip['max_decode_seconds']:.2f} s) |")
        lines.append("")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--models", default="tiny,base,tiny.en,base.en")
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--reference", help="a python with transformers and torch")
    parser.add_argument("--table", help="print FILE's figures as markdown tables, and stop")
    parser.add_argument("--work", default=str(ROOT / "build" / "speech-bench"))
    parser.add_argument("--out", default=str(HERE / "results" /
                                             f"whisper-trial-{datetime.date.today()}.json"))
    args = parser.parse_args()
    if args.table:
        print(markdown(json.loads(Path(args.table).read_text())))
        return
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    recordings = speech_corpus.Corpus(work).build(say)
    long_ones = accuracy_latency.dictations(recordings, work)
    clips = [r for r in recordings if r.half in ("report", "testdata")]
    out = Path(args.out)
    results = json.loads(out.read_text()) if out.exists() else {}
    results.update({"date": datetime.date.today().isoformat(), "cores": args.cores,
                    "threads": args.threads, "machine_cores": os.cpu_count(),
                    "mode": "cut at pauses (WhisperTranscription), no hypotheses"})
    results.setdefault("models", {})
    results["pocketsphinx"] = {c: {k: v for k, v in row.items() if k in ("ours", "peer")}
                               for c, row in json.loads(COMMITTED.read_text())
                               ["accuracy"]["wer"].items()}
    for name in args.models.split(","):
        load = os.getloadavg()[0]
        figures = {"dictations": dictation_rows(name, long_ones, args),
                   "clips": clip_rows(name, clips, args)}
        figures["load_average"] = [load, os.getloadavg()[0]]
        if args.reference:
            add_reference(figures["clips"], name, clips, args.reference, args.cores, work)
        results["models"][name] = figures
        out.write_text(json.dumps(results, indent=1))
    say(f"figures in {out}")


if __name__ == "__main__":
    main()
