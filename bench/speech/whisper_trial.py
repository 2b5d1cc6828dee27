#!/usr/bin/python3
"""The Whisper engine offline, on the speech bench's dictations in English and
in the thirteen languages of tuvane-speech's locale table, beside its peers
and the committed PocketSphinx figures: run by hand, figures never pass/fail.

  whisper_trial.py [--models tiny,base] [--sets english,multilingual]
                   [--cores 4,5] [--peer-cores 4,5] [--threads 2]
                   [--reference PYTHON] [--faster-whisper PYTHON] [--out FILE]
  whisper_trial.py --table FILE      a results file as bench/README.md's tables
  whisper_trial.py --chart FILE      the bench's chart and table (speech-bench.png
                                     and .md) with FILE's Whisper figures
  whisper_trial.py --sphinx DECODER  adds our PocketSphinx engine offline to --out
                                     on the multilingual set's English conditions
  whisper_trial.py --same-cuts --reference PYTHON [--models ...]
                                     adds the peers on the very utterances ours cut
                                     the dictations into (the same audio) to --out
  whisper_trial.py --guards-off [--models ...]
                                     adds ours on the clips with the guards against
                                     text without speech off (--no-guards) to --out

Two sets of conditions:

- english: each condition's dictation of accuracy_latency.py (the report
  half's sentences one after another, in each noise, and
  pocketsphinx-testdata's clips);
- multilingual (multilingual_corpus.py): one condition per language, its
  sentences spoken by espeak-ng, and three more by festival's voices (en, it,
  ru). Only the multilingual models (those without .en) run it.

Our engine is build/bench/speech/whisper_file_transcriber, pinned with
taskset to --cores, the language forced to the condition's ("<|fr|>"), as
tuvane-speech forces the locale's. Each dictation goes through it with
--utterances (cut at its pauses as tuvane-speech cuts, each utterance decoded
once, with the earlier utterances' last --context tokens as its previous
text); every recording of the dictations is also decoded alone, one clip
each: the time one short utterance takes, and the audio the peers decode.

The peers (PEERS below) are other implementations run on the same clips with
the same model and language, each a script under bench/speech/ run with a
python given by its option, on --peer-cores while ours runs:

  PYTHON SCRIPT openai/whisper-NAME [--language LL] --threads N CLIP...

prints {clip: text} as JSON. --reference names a venv with transformers and
torch (bench/speech/peers_venv.sh makes one and prints its python); the
--faster-whisper names one with faster-whisper (speed_bench.py's peers venv);
faster_whisper_peer.py runs float32, converting the model once. Their texts are cached in the work folder (PEER-MODEL.json).

Errors: tests/support/word_errors.py, words for every language but Chinese
and Japanese, which are scored by characters. Models come from the standard
hub cache (HF_HUB_CACHE, else HF_HOME/hub, else ~/.cache/huggingface/hub),
put there by tuvane-models add.
"""
import argparse
import datetime
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))
import accuracy_latency  # noqa: E402
import multilingual_corpus  # noqa: E402
import speech_corpus  # noqa: E402
import speech_peer  # noqa: E402
import speech_report  # noqa: E402

TRANSCRIBER = ROOT / "build" / "bench" / "speech" / "whisper_file_transcriber"
COMMITTED = HERE / "results" / "accuracy-2026-12-30.json"
# What the bench's chart shows beside the Whisper figures.
BENCH_RESULTS = (HERE / "results" / "accuracy-2026-12-30.json",
                 HERE / "results" / "latency-2026-12-30.json")
# The live Whisper engine's latency through the rig, beside the PocketSphinx
# engine's in the chart.
LIVE_LATENCY = HERE / "results" / "latency-whisper-base-settle-2027-01-02.json"


@dataclass(frozen=True)
class Peer:
    key: str      # its figures' name in the results file
    option: str   # the option naming the python it runs in
    script: str   # under bench/speech/, with the contract above
    label: str    # its column and its bars


PEERS = (
    Peer("reference", "--reference", "whisper_reference.py", "reference"),
    Peer("faster_whisper", "--faster-whisper", "faster_whisper_peer.py", "faster-whisper"),
)


@dataclass
class Material:
    """One condition: how it is heard and scored, its dictation and its clips."""
    condition: multilingual_corpus.Condition
    set: str
    dictation: speech_corpus.Recording
    clips: list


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


def materials(sets, work):
    """Every condition of the chosen sets, in the order the tables show them."""
    chosen = []
    if "english" in sets:
        recordings = speech_corpus.Corpus(work).build(say)
        long_ones = accuracy_latency.dictations(recordings, work)
        clips = [r for r in recordings if r.half in ("report", "testdata")]
        for dictation in long_ones:
            condition = multilingual_corpus.Condition(dictation.condition, "en", "en-US",
                                                      "", "", "words")
            chosen.append(Material(condition, "english", dictation,
                                   [r for r in clips if r.condition == dictation.condition]))
    if "multilingual" in sets:
        recordings = multilingual_corpus.MultilingualCorpus(work).build(say)
        for dictation in multilingual_corpus.dictations(recordings, work):
            condition = multilingual_corpus.BY_NAME[dictation.condition]
            chosen.append(Material(condition, "multilingual", dictation,
                                   [r for r in recordings if r.condition == dictation.condition]))
    return chosen


def by_language(items, language_of):
    groups = {}
    for item in items:
        groups.setdefault(language_of(item), []).append(item)
    return groups


def ours(name, files, language, args, utterances, guards=True, cuts=None):
    """{file: (text, seconds)}: each file's text and the time it took (the
    whole file's decoding, or the clip's encoder and decoder). With `cuts`,
    the samples of each utterance go there too (STEM-NNN.raw)."""
    command = ["taskset", "-c", args.cores, str(TRANSCRIBER), "--threads", str(args.threads)]
    if not guards:
        command.append("--no-guards")
    if not name.endswith(".en"):
        command += ["--language", f"<|{language}|>"]
    if utterances:
        # The earlier utterances' text as the model's previous text, as
        # tuvane-speech gives it.
        command += ["--utterances", "--context", str(args.context)]
        if cuts:
            command += ["--save-utterances", str(cuts)]
    done = subprocess.run(command + [str(model_folder(name))] + [str(f) for f in files],
                          capture_output=True, text=True, check=True)
    lines = done.stdout.splitlines()
    result = {}
    for text_line, time_line in zip(lines[::2], lines[1::2]):
        file, _, text = text_line.partition("\t")
        seconds = sum(float(s) for s in re.findall(r"([0-9.]+) s\b", time_line))
        result[file] = (text, seconds)
    return result


def ours_everywhere(name, chosen, args, utterances, guards=True, cuts=None):
    """ours() over every condition's dictation (utterances) or clips, one
    process per language."""
    files = ([m.dictation for m in chosen] if utterances else
             [clip for m in chosen for clip in m.clips])
    language = {r.name: m.condition.language for m in chosen for r in [m.dictation] + m.clips}
    decoded = {}
    for lang, group in by_language(files, lambda r: language[r.name]).items():
        decoded.update(ours(name, [r.path for r in group], lang, args, utterances, guards,
                            cuts))
    return decoded


def error_rate(material, pairs):
    return multilingual_corpus.error_rate(material.condition, pairs)


def dictation_rows(name, chosen, args):
    say(f"{name}: {len(chosen)} dictations, cut at pauses")
    decoded = ours_everywhere(name, chosen, args, True)
    rows = {}
    for m in chosen:
        r = m.dictation
        text, seconds = decoded[str(r.path)]
        rows[r.condition] = {
            "set": m.set, "language": m.condition.language, "units": m.condition.units,
            "wer": error_rate(m, [(r.reference, text)]),
            "words": len(multilingual_corpus.units(m.condition, r.reference)),
            "audio_seconds": r.seconds(), "decode_seconds": seconds,
            "real_time_factor": seconds / r.seconds(), "text": text}
        say(f"  {r.condition:13} {m.condition.units[0].upper()}ER {rows[r.condition]['wer']:.3f}"
            f"  RTF {rows[r.condition]['real_time_factor']:.3f}")
    return rows


def clip_rows(name, chosen, args):
    """Per condition: the pooled error rate of its clips decoded one each,
    and the decoding time of a clip (encoder and decoder)."""
    say(f"{name}: {sum(len(m.clips) for m in chosen)} clips, one window each")
    decoded = ours_everywhere(name, chosen, args, False)
    rows = {}
    for m in chosen:
        times = [decoded[str(r.path)][1] for r in m.clips]
        rows[m.condition.name] = {
            "clips": len(m.clips),
            "wer": error_rate(m, [(r.reference, decoded[str(r.path)][0]) for r in m.clips]),
            "median_clip_seconds": statistics.median(r.seconds() for r in m.clips),
            "median_decode_seconds": statistics.median(times),
            "max_decode_seconds": max(times),
            "texts": {r.name: decoded[str(r.path)][0] for r in m.clips}}
        say(f"  {m.condition.name:13} {rows[m.condition.name]['wer']:.3f}  a clip of median "
            f"{rows[m.condition.name]['median_clip_seconds']:.1f} s: median "
            f"{rows[m.condition.name]['median_decode_seconds']:.2f} s")
    return rows


def add_guards_off(rows, name, chosen, args):
    """Ours on the clips once more with the guards against text without
    speech off (--no-guards): what they take out, beside the peers, which
    have none."""
    say(f"{name}: the clips again, guards off")
    decoded = ours_everywhere(name, chosen, args, False, guards=False)
    for m in chosen:
        texts = {r.name: decoded[str(r.path)][0] for r in m.clips}
        rows[m.condition.name]["guards_off"] = {
            "wer": error_rate(m, [(r.reference, texts[r.name]) for r in m.clips]),
            "texts": texts}


def run_peer(peer, python, name, language, files, args):
    """{resolved file path: text} of one peer on files in one language,
    pinned to --peer-cores."""
    command = ["taskset", "-c", args.peer_cores, python, str(HERE / peer.script),
               f"openai/whisper-{name}", "--threads", str(args.threads)]
    if not name.endswith(".en"):
        command += ["--language", language]
    done = subprocess.run(command + [str(f) for f in files], capture_output=True, text=True,
                          check=True)
    return {str(Path(c).resolve()): t for c, t in json.loads(done.stdout).items()}


def add_same_cuts(rows, name, chosen, args, peers):
    """Each peer on the very samples of the utterances that ours cut each
    dictation into: the same audio, so that what the cuts themselves do to
    the text (where a window starts, what quiet it holds) is out of the
    comparison, and what is left is the implementations'."""
    cuts = Path(args.work) / f"cuts-{name}"
    shutil.rmtree(cuts, ignore_errors=True)
    cuts.mkdir(parents=True)
    say(f"{name}: {len(chosen)} dictations cut at pauses, the utterances kept")
    decoded = ours_everywhere(name, chosen, args, True, cuts=cuts)
    pieces = {m.condition.name: sorted(cuts.glob(f"{m.dictation.path.stem}-[0-9][0-9][0-9].raw"))
              for m in chosen}
    for peer, python in peers:
        for language, group in by_language(chosen, lambda m: m.condition.language).items():
            files = [f for m in group for f in pieces[m.condition.name]]
            say(f"{name}: {peer.label}, {len(files)} utterances in {language}")
            texts = {c: t.strip()
                     for c, t in run_peer(peer, python, name, language, files, args).items()}
            for m in group:
                row = rows[m.condition.name]
                joined = " ".join(texts[str(f.resolve())] for f in pieces[m.condition.name])
                ours_text = decoded[str(m.dictation.path)][0]
                row.setdefault("same_cuts", {})[peer.key] = {
                    "utterances": len(pieces[m.condition.name]),
                    "wer": error_rate(m, [(m.dictation.reference, joined)]),
                    "ours_wer": error_rate(m, [(m.dictation.reference, ours_text)]),
                    "text": joined, "ours_text": ours_text}
                say(f"  {m.condition.name:13} ours {row['same_cuts'][peer.key]['ours_wer']:.3f}"
                    f"  {peer.label} {row['same_cuts'][peer.key]['wer']:.3f}")


def peer_texts(peer, python, name, chosen, args):
    """{clip path: text} of one peer for every clip, run where its cache
    (WORK/KEY-MODEL.json) lacks them, one process per language."""
    cache = Path(args.work) / f"{peer.key}-{name}.json"
    texts = json.loads(cache.read_text()) if cache.exists() else {}
    texts = {str(Path(clip).resolve()): text for clip, text in texts.items()}
    missing = [(m.condition.language, clip) for m in chosen for clip in m.clips
               if str(clip.path.resolve()) not in texts]
    for language, group in by_language(missing, lambda item: item[0]).items():
        say(f"{name}: {peer.label}, {len(group)} clips in {language}")
        texts.update(run_peer(peer, python, name, language, [clip.path for _, clip in group],
                              args))
        cache.write_text(json.dumps(texts, ensure_ascii=False))
    return texts


def add_peer(rows, peer, texts, chosen):
    for m in chosen:
        heard = {r.name: texts[str(r.path.resolve())] for r in m.clips}
        row = rows[m.condition.name]
        row.setdefault("peers", {})[peer.key] = {
            "wer": error_rate(m, [(r.reference, heard[r.name]) for r in m.clips]),
            "texts": heard}
        say(f"  {m.condition.name:13} ours {row['wer']:.3f}  {peer.label} "
            f"{row['peers'][peer.key]['wer']:.3f}")


def run_model(name, chosen, args, peers):
    """One model's figures: ours (dictations, then clips) while the peers
    decode the clips on their own cores."""
    if name.endswith(".en"):
        chosen = [m for m in chosen if m.set == "english"]
    load = os.getloadavg()[0]
    with ThreadPoolExecutor(max(len(peers), 1)) as pool:
        pending = {peer: pool.submit(peer_texts, peer, python, name, chosen, args)
                   for peer, python in peers}
        figures = {"dictations": dictation_rows(name, chosen, args),
                   "clips": clip_rows(name, chosen, args)}
        for peer, future in pending.items():
            add_peer(figures["clips"], peer, future.result(), chosen)
    figures["load_average"] = [load, os.getloadavg()[0]]
    return figures


def save(out, name, figures, header):
    """Merges one model's figures into the results file as it is now, so that
    trials of other models writing the same file keep theirs."""
    results = json.loads(out.read_text()) if out.exists() else {}
    results.update(header)
    results.setdefault("models", {})[name] = figures
    tmp = out.with_suffix(".part")
    tmp.write_text(json.dumps(results, indent=1, ensure_ascii=False))
    tmp.replace(out)


def sphinx_rows(decoder, work):
    """Our PocketSphinx engine offline (speech_file_decoder as tuvane-speech
    decodes, with its cleaning) and pocketsphinx_continuous on the
    multilingual set's English dictations: the committed figures cover only
    the English set."""
    recordings = multilingual_corpus.MultilingualCorpus(work).build(say)
    english = [d for d in multilingual_corpus.dictations(recordings, work)
               if multilingual_corpus.BY_NAME[d.condition].language == "en"]
    done = subprocess.run([str(decoder), "--as-tuvane", "--clean", "default"],
                          input="".join(f"{d.path}\n" for d in english),
                          capture_output=True, text=True, check=True)
    ours_texts = dict(line.split("\t", 1) for line in done.stdout.splitlines() if "\t" in line)
    rows = {}
    for d in english:
        peer = speech_peer.peer_text(d.path)
        rows[d.condition] = {"ours": speech_corpus.wer([(d.reference, ours_texts[str(d.path)])]),
                             "peer": speech_corpus.wer([(d.reference, peer)]),
                             "offline": True}
        say(f"  {d.condition:13} PocketSphinx ours {rows[d.condition]['ours']:.3f}, "
            f"pocketsphinx_continuous {rows[d.condition]['peer']:.3f}")
    return rows


def versions(python):
    """The peer's python's versions of the packages the peers use."""
    code = ("import importlib.metadata as m\n"
            "for p in ('transformers', 'torch', 'faster-whisper', 'ctranslate2'):\n"
            "    try: print(p, m.version(p))\n"
            "    except m.PackageNotFoundError: pass\n")
    done = subprocess.run([python, "-c", code], capture_output=True, text=True, check=True)
    return ", ".join(done.stdout.split("\n")).strip(", ")


def chart(trial_file, out):
    results = {}
    for path in BENCH_RESULTS:
        results.update(json.loads(path.read_text()))
    results["whisper"] = json.loads(Path(trial_file).read_text())
    results["whisper_latency"] = json.loads(LIVE_LATENCY.read_text())
    speech_report.write(results, Path(out))
    say(f"chart and table in {out}")


def arguments():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--models", default="tiny,base")
    parser.add_argument("--sets", default="english,multilingual")
    parser.add_argument("--cores", default="4,5", help="ours, pinned (taskset -c)")
    parser.add_argument("--peer-cores", help="the peers, pinned (default: --cores)")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--context", type=int, default=0,
                        help="dictations: tokens of earlier text as the prompt (0, as "
                             "tuvane-speech)")
    parser.add_argument("--same-cuts", action="store_true",
                        help="add each peer on the utterances ours cuts the dictations into "
                        "to --out's models, and stop")
    parser.add_argument("--guards-off", action="store_true",
                        help="add ours on the clips without the no-speech guards to --out's "
                        "models, and stop")
    for peer in PEERS:
        parser.add_argument(peer.option, dest=peer.key, metavar="PYTHON",
                            help=f"run {peer.script} with this python ({peer.label})")
    parser.add_argument("--table", help="print FILE's figures as markdown tables, and stop")
    parser.add_argument("--chart", help="draw the bench's chart with FILE's figures, and stop")
    parser.add_argument("--sphinx", help="add speech_file_decoder's figures to --out, and stop")
    parser.add_argument("--work", default=str(ROOT / "build" / "speech-bench"))
    parser.add_argument("--out", default=str(HERE / "results" /
                                             f"whisper-trial-{datetime.date.today()}.json"))
    args = parser.parse_args()
    args.peer_cores = args.peer_cores or args.cores
    return args


def main():
    args = arguments()
    if args.table:
        print(speech_report.whisper_tables(json.loads(Path(args.table).read_text())))
        return
    if args.chart:
        chart(args.chart, HERE / "results")
        return
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    out = Path(args.out)
    if args.sphinx:
        results = json.loads(out.read_text())
        results["pocketsphinx"].update(sphinx_rows(args.sphinx, work))
        out.write_text(json.dumps(results, indent=1, ensure_ascii=False))
        return
    chosen = materials(args.sets.split(","), work)
    if args.guards_off:
        for name in args.models.split(","):
            figures = json.loads(out.read_text())["models"][name]
            add_guards_off(figures["clips"], name,
                           [m for m in chosen if m.condition.name in figures["clips"]], args)
            save(out, name, figures, {})
        return
    peers = [(peer, getattr(args, peer.key)) for peer in PEERS if getattr(args, peer.key)]
    if args.same_cuts:
        for name in args.models.split(","):
            figures = json.loads(out.read_text())["models"][name]
            add_same_cuts(figures["dictations"], name,
                          [m for m in chosen if m.condition.name in figures["dictations"]], args,
                          peers)
            save(out, name, figures, {})
        return
    header = {"date": datetime.date.today().isoformat(), "cores": args.cores,
              "peer_cores": args.peer_cores, "threads": args.threads,
              "machine_cores": os.cpu_count(),
              "mode": "cut at pauses (WhisperTranscription), no hypotheses",
              "peers": {peer.key: peer.label for peer in PEERS},
              "peer_versions": {peer.key: versions(python) for peer, python in peers},
              "pocketsphinx": {c: {k: v for k, v in row.items() if k in ("ours", "peer")}
                               for c, row in json.loads(COMMITTED.read_text())
                               ["accuracy"]["wer"].items()}}
    for name in args.models.split(","):
        save(out, name, run_model(name, chosen, args, peers), header)
    say(f"figures in {out}")


if __name__ == "__main__":
    main()
