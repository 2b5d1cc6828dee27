#!/usr/bin/python3
"""The Whisper engine's speed and memory beside faster-whisper and the
reference implementation: run by hand, figures never pass/fail.

  speed_bench.py [--models tiny,base] [--runs 5] [--cores 2,3] [--threads 2]
                 [--engines ours,ours-short-window,ours-float32,faster-whisper-float32,
                            faster-whisper-int8,reference]
                 [--venv DIR] [--out FILE]
  speed_bench.py --table FILE      a results file as bench/README.md's tables

Two inputs, made from the bench's own recordings (speech_corpus.py) the same
way on every machine: "30 s", the report half's clean sentences one after
another (each with its own 0.5 s of quiet before and 0.8 s after) as long as
they fit in 30 s, then the noise floor up to 30.0 s; and "5 s", the longest
report-half clean sentence that fits in 5 s, with the floor up to 5.0 s.
Each is one transcription call: one window, greedy, in English.

Every engine runs the same model with two threads in a fresh child process of
its own, pinned with taskset to --cores: one warm-up call, then --runs timed
calls; the figures are the median call's wall time and the child's peak
resident set (ru_maxrss, model load included). The engines:

- ours: build/bench/speech/whisper_file_transcriber --wall (the transcribe
  call; the encoder's time, log-mel features included, is its share), on
  the whole 30 s window;
- ours-short-window: the same with --pad 1, the encoder on the audio and 1 s
  of silence, as tuvane-speech decodes with whisper-base and up;
- ours-float32: ours with --float32, every weight float32 as a processor
  without F16C decodes (the decoder's per-token weights and the
  cross-attention's keys and values are otherwise half precision);
- faster-whisper-float32 and -int8: faster_whisper_peer.py (CTranslate2,
  cpu_threads 2, the compute type at load time, from a float32 conversion
  cached in build/speech-bench/ct2/);
- reference: whisper_reference.py (transformers and torch, greedy,
  torch.set_num_threads(2)).

The peers run in a venv the bench makes when it lacks them (--venv, default
build/speech-bench/peers-venv: python3 -m venv, then pip install
faster-whisper ctranslate2 transformers torch from PyPI; torch's wheel pulls
in CUDA's libraries, some 6 GB, which the CPU run never loads). Models come
from the hub cache (HF_HUB_CACHE, else HF_HOME/hub, else
~/.cache/huggingface/hub); one missing there is added with
build/speech/models/tuvane-models (cmake --build build --target
whisper_file_transcriber tuvane-models), through the HF_HUB_* settings.
"""
import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))
import speech_corpus  # noqa: E402
import whisper_trial  # noqa: E402

WORK = ROOT / "build" / "speech-bench"
MODELS_TOOL = ROOT / "build" / "speech" / "models" / "tuvane-models"
PEERS = ("faster-whisper", "ctranslate2", "transformers", "torch")
IMPORTS = "import faster_whisper, ctranslate2, transformers, torch"
ENGINES = ("ours", "ours-short-window", "ours-float32", "faster-whisper-float32",
           "faster-whisper-int8",
           "reference")
INPUTS = {"30 s": 30.0, "5 s": 5.0}
say = whisper_trial.say


# The inputs.

def floor(name, seconds):
    """The bench's noise floor (+-2/32768), seeded by name."""
    count = int(round(seconds * speech_corpus.RATE))
    return speech_corpus.seeded(name).integers(-speech_corpus.FLOOR, speech_corpus.FLOOR + 1,
                                               count)


def joined(clips, seconds, name):
    """The clips' samples one after another, then the floor up to `seconds`."""
    samples = np.concatenate([speech_corpus.read_raw(r.path) for r in clips])
    return np.concatenate([samples, floor(name, seconds - len(samples) / speech_corpus.RATE)])


def pick_clips(sentences, seconds):
    """The clips of one input: for 30 s as many in order as fit, for 5 s the
    longest one that fits."""
    if seconds > 10:
        chosen, total = [], 0.0
        for r in sentences:
            if total + r.seconds() > seconds:
                break
            chosen.append(r)
            total += r.seconds()
        return chosen
    return [max((r for r in sentences if r.seconds() <= seconds), key=lambda r: r.seconds())]


def write_wav(path, samples):
    clipped = np.clip(np.round(samples), -32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(speech_corpus.RATE)
        out.writeframes(clipped.tobytes())


def make_inputs(work):
    """{input: {"path", "file", "seconds", "clips", "reference"}}, written as
    16 kHz wav files under work/speed/ ("file" is "path" from the tree's
    top: the results keep only it)."""
    recordings = speech_corpus.Corpus(work).build(say)
    sentences = sorted((r for r in recordings if r.condition == "clean" and r.half == "report"),
                       key=lambda r: r.name)
    folder = Path(work) / "speed"
    folder.mkdir(parents=True, exist_ok=True)
    inputs = {}
    for label, seconds in INPUTS.items():
        clips = pick_clips(sentences, seconds)
        path = folder / f"speech-{label.replace(' ', '')}.wav"
        write_wav(path, joined(clips, seconds, label))
        inputs[label] = {"path": str(path), "file": os.path.relpath(path, ROOT),
                         "seconds": seconds,
                         "clips": [r.name for r in clips],
                         "reference": " ".join(r.reference for r in clips)}
    return inputs


# The peers' venv and models.

def venv_python(venv):
    return Path(venv) / "bin" / "python"


def ensure_venv(venv):
    """The venv's python, made and filled when it cannot import the peers."""
    python = venv_python(venv)
    if python.exists() and subprocess.run([str(python), "-c", IMPORTS],
                                          capture_output=True).returncode == 0:
        return python
    say(f"making the peers' venv in {venv} (pip install {' '.join(PEERS)}; torch is large)")
    start = time.monotonic()
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
    subprocess.run([str(python), "-m", "pip", "install", "--progress-bar", "off", *PEERS],
                   check=True)
    say(f"venv ready in {time.monotonic() - start:.0f} s")
    return python


def ensure_hub_model(name):
    """Our engine reads openai/whisper-NAME from the hub cache only: when it
    is missing there, tuvane-models adds it (through the HF_HUB_* settings)."""
    try:
        return whisper_trial.model_folder(name)
    except FileNotFoundError:
        say(f"openai/whisper-{name} is not in the hub cache: {MODELS_TOOL} add")
        subprocess.run([str(MODELS_TOOL), "add", f"openai/whisper-{name}"], check=True)
        return whisper_trial.model_folder(name)


def ct2_models(work):
    return Path(work) / "ct2"


def prepare_ct2(python, name, work):
    """Converts openai/whisper-NAME for faster-whisper once (its own progress)."""
    subprocess.run([str(python), str(HERE / "faster_whisper_peer.py"), f"openai/whisper-{name}",
                    "--models", str(ct2_models(work)), "--prepare"], check=True)


# The engines, each in a child process of its own.

def run_child(command):
    """(standard output, peak resident set in MB) of one pinned child. The
    resident set is the child's own ru_maxrss, read when it is reaped."""
    with tempfile.TemporaryFile(mode="w+") as err:
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=err, text=True)
        out = child.stdout.read()
        child.stdout.close()
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            err.seek(0)
            raise RuntimeError(f"{' '.join(command[3:5])} failed ({child.returncode}):\n"
                               f"{err.read()[-3000:]}")
    return out, usage.ru_maxrss / 1024


def ours_command(name, path, args, engine):
    """ours-short-window: the audio and 1 s of silence through the encoder, as
    the program decodes with base and up, not the whole 30 s window;
    ours-float32: no half-precision weights."""
    command = [str(whisper_trial.TRANSCRIBER), "--threads", str(args.threads), "--wall"]
    if engine == "ours-short-window":
        command += ["--pad", "1"]
    if engine == "ours-float32":
        command += ["--float32"]
    if not name.endswith(".en"):
        command += ["--language", "<|en|>"]
    return command + [str(whisper_trial.model_folder(name))] + [path] * (args.runs + 1)


def parse_ours(out):
    """Each call's text, times and tokens from the transcriber's pairs of
    lines ("FILE\tencoder 0.418 s, decoder 0.096 s, 5 tokens; wall 0.515 s"),
    the warm-up (the first) left out."""
    lines = out.splitlines()
    calls = []
    for text_line, time_line in zip(lines[::2], lines[1::2]):
        call = {key: float(value) for key, value in re.findall(r"(\w+) ([0-9.]+) s\b", time_line)}
        call["tokens"] = int(re.search(r"(\d+) tokens", time_line).group(1))
        call["text"] = text_line.split("\t", 1)[1].strip()
        calls.append(call)
    return calls[1:]


def peer_command(engine, python, name, path, args):
    if engine == "reference":
        return [str(python), str(HERE / "whisper_reference.py"), f"openai/whisper-{name}",
                "--runs", str(args.runs), path]
    return [str(python), str(HERE / "faster_whisper_peer.py"), f"openai/whisper-{name}",
            "--models", str(ct2_models(args.work)), "--threads", str(args.threads),
            "--compute-type", engine.rsplit("-", 1)[1], "--runs", str(args.runs), path]


def run_engine(engine, python, name, piece, args):
    """One engine on one input: its figures, from a fresh pinned process."""
    pinned = ["taskset", "-c", args.cores]
    if engine.startswith("ours"):
        out, rss = run_child(pinned + ours_command(name, piece["path"], args, engine))
        calls = parse_ours(out)
        seconds = [c["wall"] for c in calls]
        precision = ("float32" if engine == "ours-float32" else
                     "float32 encoder, half-precision decoder weights")
        row = {"engine": f"whisper_file_transcriber (OpenBLAS, {precision})",
               "encoder_seconds": [c["encoder"] for c in calls],
               "decoder_seconds": [c["decoder"] for c in calls],
               "tokens": int(calls[-1]["tokens"]), "text": calls[-1]["text"]}
        row["encoder_share"] = statistics.median(c["encoder"] / c["wall"] for c in calls)
    else:
        out, rss = run_child(pinned + peer_command(engine, python, name, piece["path"], args))
        timed = json.loads(out)
        clip = timed["clips"][piece["path"]]
        seconds = clip["seconds"]
        row = {"engine": timed["engine"], "load_seconds": timed["load_seconds"],
               "text": clip["text"]}
    row.update({"seconds": seconds, "median_seconds": statistics.median(seconds),
                "peak_rss_mb": rss,
                "wer": speech_corpus.wer([(piece["reference"], row["text"])])})
    return row


# The report.

def ratio(peer, ours):
    return f"{peer / ours:.2f}×"


def markdown(results):
    """Two tables: the median call's time and the peak resident set, each
    peer's with its ratio to ours (peer ÷ ours)."""
    engines = [e for e in ENGINES if any(e in cell for model in results["figures"].values()
                                         for cell in model.values())]
    peers = [e for e in engines if e != "ours"]
    columns = ["model", "input", "ours"] + [c for p in peers for c in (p, "÷ ours")]
    header = "| " + " | ".join(columns) + " |"
    rule = "|---|---|" + "---:|" * (len(columns) - 2)
    lines = []
    for title, key, unit in (("Median call, wall time", "median_seconds", "s"),
                             ("Peak resident set", "peak_rss_mb", "MB")):
        lines += [f"{title}:", "", header, rule]
        for model, cells in results["figures"].items():
            for label, cell in cells.items():
                value = (lambda e: f"{cell[e][key]:.2f} s" if unit == "s"
                         else f"{cell[e][key]:.0f} MB")
                row = [f"whisper-{model}", label, value("ours")]
                for p in peers:
                    row += [value(p), ratio(cell[p][key], cell["ours"][key])]
                lines.append("| " + " | ".join(row) + " |")
        lines.append("")
    lines += encoder_lines(results)
    return "\n".join(lines)


def encoder_lines(results):
    lines = ["Ours, split (medians): encoder (log-mel included), decoder, tokens, the "
             "encoder's share of the call; each engine's word error rate, and the peers "
             "whose text is not ours:", "",
             "| model | input | encoder | decoder | tokens | encoder share | WER: "
             + ", ".join(ENGINES) + " | text not ours |", "|---|---|---:|---:|---:|---:|---|---|"]
    for model, cells in results["figures"].items():
        for label, cell in cells.items():
            ours = cell["ours"]
            errors = ", ".join(f"{cell[e]['wer']:.3f}" if e in cell else "–" for e in ENGINES)
            other = [e for e in ENGINES if e in cell and cell[e]["text"] != ours["text"]]
            lines.append(
                f"| whisper-{model} | {label} | {statistics.median(ours['encoder_seconds']):.2f} s"
                f" | {statistics.median(ours['decoder_seconds']):.2f} s | {ours['tokens']} | "
                f"{ours['encoder_share']:.0%} | {errors} | {', '.join(other) or 'none'} |")
    return lines + [""]


# The run.

def versions(python):
    script = ("import importlib.metadata as m; import json; print(json.dumps("
              f"{{p: m.version(p) for p in {list(PEERS)!r}}}))")
    done = subprocess.run([str(python), "-c", script], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def run(args):
    work = Path(args.work)
    engines = args.engines.split(",")
    inputs = make_inputs(work)
    for label, piece in inputs.items():
        say(f"input {label}: {len(piece['clips'])} sentences, {piece['path']}")
    python = ensure_venv(args.venv) if engines != ["ours"] else None
    models = args.models.split(",")
    for name in models:
        ensure_hub_model(name)
    if any(e.startswith("faster-whisper") for e in engines):
        for name in models:
            prepare_ct2(python, name, work)
    results = {"date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="minutes"),
               "cores": args.cores, "threads": args.threads, "runs": args.runs,
               "machine_cores": os.cpu_count(),
               "inputs": {label: {k: v for k, v in piece.items() if k != "path"}
                          for label, piece in inputs.items()},
               "peers": versions(python) if python else {},
               "load_average": [os.getloadavg()[0]], "figures": {}}
    out = Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    for name in models:
        figures = results["figures"].setdefault(name, {})
        for label, piece in inputs.items():
            for engine in engines:
                row = run_engine(engine, python, name, piece, args)
                figures.setdefault(label, {})[engine] = row
                say(f"whisper-{name} {label:4} {engine:22} {row['median_seconds']:.3f} s "
                    f"({min(row['seconds']):.3f}-{max(row['seconds']):.3f}), "
                    f"{row['peak_rss_mb']:.0f} MB, WER {row['wer']:.3f}")
            out.write_text(json.dumps(results, indent=1))
    results["load_average"].append(os.getloadavg()[0])
    out.write_text(json.dumps(results, indent=1))
    say(f"figures in {out}")
    print(markdown(results))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--models", default="tiny,base")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cores", default="2,3")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--engines", default=",".join(ENGINES))
    parser.add_argument("--venv", default=str(WORK / "peers-venv"))
    parser.add_argument("--work", default=str(WORK))
    parser.add_argument("--out", default=str(HERE / "results" /
                                             f"speed-{datetime.date.today()}.json"))
    parser.add_argument("--table", help="print FILE's figures as markdown tables, and stop")
    args = parser.parse_args()
    if args.table:
        print(markdown(json.loads(Path(args.table).read_text())))
        return
    unknown = set(args.engines.split(",")) - set(ENGINES)
    if unknown:
        parser.error(f"unknown engines: {', '.join(sorted(unknown))}")
    if "ours" not in args.engines.split(","):
        parser.error("the peers' figures are ratios to ours: --engines needs ours")
    run(args)


if __name__ == "__main__":
    main()
