#!/usr/bin/python3
"""Accuracy and latency of tuvane-speech beside pocketsphinx_continuous, through
a pipe-source microphone on a private PulseAudio (and PipeWire).

  speech   PATH/TO/tuvane-speech   the whole bench: the recordings (made once),
                                   the rig's own delay, the latency figures, the
                                   word error rates of ours and of the peer, the
                                   chart and the table
  tune     PATH/TO/speech_file_decoder
                                   the settings search on the tuning half, then
                                   its trials on the report half

Options: --runs N (latency runs per figure, 10), --repeat R (accuracy runs per
dictation, each after another lead of quiet, 1), --parallel P (accuracy
dictations played at once, each through a rig of its own, 1), --speed S (how
much faster than real time the accuracy recordings are played, see the
README), --out DIR
(where the chart and the table go, bench/speech/results), --work DIR (the
recordings and caches, build/speech-bench), --skip latency,accuracy.

It uses Debian's python3 (numpy, matplotlib): run it as /usr/bin/python3 or
directly. Figures, never pass/fail.
"""
import argparse
import datetime
import json
import os
import queue
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))
import speech_corpus  # noqa: E402
import speech_peer  # noqa: E402
import speech_report  # noqa: E402
import speech_rig  # noqa: E402
import speech_tuning  # noqa: E402

AUDIO_START = ROOT / "build" / "bench" / "speech" / "speech_audio_start"
LOADED_WAIT = 1.0      # speech starts at least this long after the ready line
STOP_AFTER = 0.3       # the host sends the stop this long after the speech ends
# The latency runs: (when speech starts, what is said) per audio server.
GROUPS = {"pulse": [("loaded", "goforward"), ("ready", "goforward"), ("loaded", "sentences")],
          "pipewire": [("loaded", "goforward"), ("ready", "goforward")]}


def say(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "runs": len(values)}


def latency_clips(recordings):
    """goforward.raw and three clean report-half sentences (one per voice)."""
    chosen = [r for r in recordings if r.name == "testdata/goforward"]
    for voice in speech_corpus.VOICES:
        chosen.append(next(r for r in recordings if r.half == "report" and
                           r.condition == "clean" and r.name.endswith(voice)))
    return chosen


def one_dictation(program, rig, frames, start):
    """start: "loaded" (speech LOADED_WAIT after the ready line) or "ready"
    (right at it). Returns the figures of one run in milliseconds."""
    dictation = speech_rig.Dictation(program, rig)
    try:
        ready = dictation.wait_ready()
        if start == "loaded":
            # A second or more after the ready line, and only once the model
            # is loaded, however long a busy machine makes that.
            time.sleep(LOADED_WAIT)
            speech_rig.wait_settled(dictation.child.process.pid)
        clip = rig.microphone.play(frames)
        clip.done.wait(60)
        time.sleep(STOP_AFTER)
        stopped = dictation.stop()
        final, text = dictation.wait_final()
        words_at = dictation.first_words()
        onset = clip.time_of(speech_rig.speech_onset(frames))
        return {"ready": (ready - dictation.child.started) * 1000,
                "first_words": None if words_at is None else (words_at - onset) * 1000,
                "final": (final - stopped) * 1000, "text": text}
    finally:
        if dictation.child.process.poll() is None:
            dictation.child.process.kill()
            dictation.child.process.wait()


def audio_start(rig, runs):
    """The server's part of the ready line: the program's own start of capture
    (speech_audio_start), step by step, {step: summary}; None when that is
    not built."""
    if not AUDIO_START.exists():
        say(f"  {AUDIO_START} is not built (cmake --build build --target speech_audio_start)")
        return None
    done = subprocess.run([str(AUDIO_START), str(runs)], env=rig.env, capture_output=True,
                          text=True, check=True, timeout=120)
    steps = [json.loads(line) for line in done.stdout.splitlines()]
    return {step: summary([s[step] for s in steps]) for step in ("connect", "source", "stream")}


def bench_latency(program, recordings, runs, work):
    figures = {"rig_delay_ms": {}, "audio_start_ms": {}}
    clips = latency_clips(recordings)
    for kind in ("pulse", "pipewire"):
        rig = speech_rig.Rig(kind, tempfile.mkdtemp(prefix=f"{kind}-", dir=work))
        try:
            delays = rig.delay()
            figures["rig_delay_ms"][kind] = summary([d * 1000 for d in delays])
            say(f"{kind}: the rig's own delay (write -> parec): "
                f"{fmt(figures['rig_delay_ms'][kind])}")
            steps = audio_start(rig, runs)
            if steps:
                figures["audio_start_ms"][kind] = steps
                say(f"{kind}: the capture's start alone: " +
                    "; ".join(f"{step} {fmt(s)}" for step, s in steps.items()))
            frames = {r.name: speech_rig.to_microphone(r.path) for r in clips}
            for start, group in GROUPS[kind]:
                names = (["testdata/goforward"] if group == "goforward" else
                         [r.name for r in clips[1:]])
                results = []
                for run in range(runs):
                    name = names[run % len(names)]
                    results.append(one_dictation(program, rig, frames[name], start))
                key = f"{kind}|{start}|{group}"
                figures[key] = {
                    "ready": summary([r["ready"] for r in results]),
                    "first_words": summary([r["first_words"] for r in results]),
                    "final": summary([r["final"] for r in results]),
                    "texts": [r["text"] for r in results]}
                say(f"{kind}, speech {'once loaded' if start == 'loaded' else 'at the ready line'}, "
                    f"{group}: ready {fmt(figures[key]['ready'])}; first words "
                    f"{fmt(figures[key]['first_words'])}; final after stop "
                    f"{fmt(figures[key]['final'])}")
        finally:
            rig.stop()
    return figures


def fmt(s):
    if not s:
        return "none"
    return f"median {s['median']:.0f} ms (min {s['min']:.0f}, max {s['max']:.0f}, n={s['runs']})"


def dictations(recordings, work, half="report"):
    """One long recording per condition: its sentences of one half one after
    another (each keeps its own pauses, so the decoder cuts them apart), and
    pocketsphinx-testdata's six clips. A dictation is one decoder for both
    programs, so the peer reads the same long file."""
    folder = Path(work) / ("dictations" if half == "report" else f"dictations-{half}")
    folder.mkdir(exist_ok=True)
    result = []
    for condition in speech_corpus.DICTATIONS:
        parts = [r for r in recordings if r.condition == condition and
                 r.half in (half, "testdata")]
        path = folder / f"{speech_corpus.slug(condition)}.raw"
        if not path.exists():
            tmp = path.with_suffix(".part")
            with open(tmp, "wb") as out:
                for r in parts:
                    out.write(r.path.read_bytes())
            tmp.replace(path)
        result.append(speech_corpus.Recording(
            f"dictation/{speech_corpus.slug(condition)}", condition, half, path,
            " ".join(r.reference for r in parts)))
    return result


def ours_dictation(program, rig, recording):
    """tuvane-speech's final text for one long recording: played once the
    model is loaded, the stop sent once the decoder has caught up (at least
    STOP_AFTER after the end), so that the figure is the recognizer's and not
    how busy the machine was."""
    frames = speech_rig.to_microphone(recording.path)
    dictation = speech_rig.Dictation(program, rig)
    try:
        dictation.wait_ready()
        speech_rig.wait_settled(dictation.child.process.pid)
        clip = rig.microphone.play(frames)
        clip.done.wait(len(frames) / speech_rig.MIC_RATE * 2 + 60)
        time.sleep(STOP_AFTER)
        speech_rig.wait_settled(dictation.child.process.pid)
        dictation.stop()
        return dictation.wait_final()[1]
    finally:
        if dictation.child.process.poll() is None:
            dictation.child.process.kill()
            dictation.child.process.wait()


def bench_accuracy(program, recordings, speed, work, check_speed, repeat=1,
                   save=lambda partial: None, parallel=1):
    """Each dictation `repeat` times, after each of the first `repeat` LEADS of
    quiet, through ours and the peer alike; a condition's figure pools the
    errors of its runs. `parallel` rigs, each its own server and microphone,
    play that many dictations at once."""
    long_ones = dictations(recordings, work)
    runs = {r.name: [speech_corpus.led(r, lead, Path(work) / "led")
                     for lead in speech_corpus.LEADS[:repeat]] for r in long_ones}
    peer_cache = Path(work) / "peer.json"
    peer = json.loads(peer_cache.read_text()) if peer_cache.exists() else {}
    missing = [v for r in long_ones for v in runs[r.name] if v.name not in peer]
    if missing:
        say(f"peer: pocketsphinx_continuous -infile on {len(missing)} dictations")
        peer.update(speech_peer.peer(missing, say))
        peer_cache.write_text(json.dumps(peer))
    free = queue.Queue()
    rigs = []
    ours, table, check = {}, {}, {}
    try:
        for _ in range(parallel):
            rigs.append(speech_rig.Rig("pulse", tempfile.mkdtemp(prefix="pulse-", dir=work),
                                       speed))
            free.put(rigs[-1])

        def play(variant):
            rig = free.get()
            try:
                say(f"ours: {variant.name}, {variant.seconds():.0f} s at {speed}x real time")
                return ours_dictation(program, rig, variant)
            finally:
                free.put(rig)

        with ThreadPoolExecutor(parallel) as pool:
            pending = {v.name: pool.submit(play, v) for r in long_ones for v in runs[r.name]}
            for r in long_ones:
                for v in runs[r.name]:
                    ours[v.name] = pending[v.name].result()
                table[r.condition] = score(runs[r.name], ours, peer)
                row = table[r.condition]
                say(f"  {r.condition:13} ours {row['ours']:.3f}  peer {row['peer']:.3f}  "
                    f"({row['words']} words, {len(runs[r.name])} runs)")
                save({"wer": table, "ours_texts": ours})
    finally:
        for rig in rigs:
            rig.stop()
    if check_speed and speed != 1.0:
        check = speed_check(program, long_ones, ours, work)
    return {"wer": table, "speed_check": check, "ours_texts": ours,
            "peer_texts": {v.name: peer[v.name] for r in long_ones for v in runs[r.name]}}


def score(variants, ours, peer):
    """One condition's row: each program's errors pooled over the runs, and
    each run's own figure."""
    row = {"words": len(speech_corpus.words(variants[0].reference)), "runs": len(variants)}
    for who, texts in (("ours", ours), ("peer", peer)):
        row[who] = speech_corpus.wer([(v.reference, texts[v.name]) for v in variants])
        row[f"{who}_runs"] = [speech_corpus.wer([(v.reference, texts[v.name])])
                              for v in variants]
    return row


def speed_check(program, long_ones, fast_texts, work):
    """The clean and the hardest dictation again in real time: played faster,
    the same words must come out."""
    rig = speech_rig.Rig("pulse", tempfile.mkdtemp(prefix="pulse-", dir=work), 1.0)
    check = {}
    try:
        for r in (long_ones[1], long_ones[-1]):
            text = ours_dictation(program, rig, r)
            check[r.condition] = {
                "real_time": speech_corpus.wer([(r.reference, text)]),
                "faster": speech_corpus.wer([(r.reference, fast_texts[r.name])]),
                "same_text": speech_corpus.words(text) == speech_corpus.words(
                    fast_texts[r.name])}
            say(f"  speed check, {r.condition}: real time {check[r.condition]['real_time']:.3f}, "
                f"faster {check[r.condition]['faster']:.3f}, same words: "
                f"{check[r.condition]['same_text']}")
    finally:
        rig.stop()
    return check


def speech(args):
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    say("recordings: synthesizing what is missing")
    recordings = speech_corpus.Corpus(work).build(say)
    results_path = Path(args.results) if args.results else work / "results.json"
    results = json.loads(results_path.read_text()) if results_path.exists() else {}
    results.update({"date": datetime.date.today().isoformat(), "program": args.program,
                    "speed": args.speed})
    if "latency" not in args.skip:
        load_before = os.getloadavg()[1]
        results["latency"] = bench_latency(args.program, recordings, args.runs, work)
        results["latency"]["load_average"] = [load_before, os.getloadavg()[1]]
        results_path.write_text(json.dumps(results, indent=1))
    if "accuracy" not in args.skip:
        def save(partial):
            results["accuracy"] = partial
            results_path.write_text(json.dumps(results, indent=1))
        results["accuracy"] = bench_accuracy(args.program, recordings, args.speed, work,
                                             not args.no_speed_check, args.repeat, save,
                                             args.parallel)
        results_path.write_text(json.dumps(results, indent=1))
    speech_report.write(results, Path(args.out))
    say(f"chart and table in {args.out}")


def tune(args):
    """Every trial on the tuning half's dictations; on the report half's the
    defaults and the trials that lowered the mean error; then the helpful
    settings together."""
    work = Path(args.work)
    recordings = speech_corpus.Corpus(work).build(say)
    long_ones = dictations(recordings, work, "tuning") + dictations(recordings, work, "report")
    tuning = speech_tuning.Tuning(work, args.program, long_ones, say)
    trials = speech_tuning.trials(tuning.typical_mean())
    out = Path(args.out)
    rows = []

    def table():
        speech_report.write_tuning(rows, tuning.cache["typical_mean"], out)

    say("tuning half")
    for label, flags in trials:
        if args.until and time.time() > args.until and len(rows) >= 2:
            say(f"  time is up: {label} and the trials after it are left out")
            break
        rows.append([label, flags, tuning.run(label, flags, "tuning"), None])
        table()
    # A trial helps when it beats the run it changes (the defaults, or the
    # fast pass) over the conditions.
    helpful = [row for row in rows[2:]
               if mean_wer(row[2]) < mean_wer(rows[1 if "-fwdflat" in row[1] else 0][2])]
    full = [row for row in helpful if "-fwdflat" not in row[1]]
    if len(full) > 1:
        combined = speech_tuning.combine([row[1] for row in full])
        label = "together: " + " ".join(combined)
        rows.append([label, combined, tuning.run(label, combined, "tuning"), None])
        helpful.append(rows[-1])
        table()
    say("report half")
    helpful.sort(key=lambda row: mean_wer(row[2]))
    for row in rows[:2] + helpful:
        if args.report_until and time.time() > args.report_until:
            say(f"  time is up: {row[0]} and the trials after it are left out")
            break
        row[3] = tuning.run(row[0], row[1], "report")
        table()
    say(f"table in {out / 'speech-tuning.md'}")


def mean_wer(figures, on=None):
    """The mean over conditions (those of `on` when given)."""
    return statistics.mean(figures[c] for c in (on or figures))


def report(args):
    """The chart and the table again, from results files of earlier runs
    (later files win for the parts they hold)."""
    results = {}
    for name in args.results.split(","):
        results.update(json.loads(Path(name).read_text()))
    speech_report.write(results, Path(args.out))
    say(f"chart and table in {args.out}")


def clock(text):
    """Today's HH:MM, local time, as seconds since the epoch."""
    return time.mktime(time.strptime(time.strftime("%Y-%m-%d ") + text, "%Y-%m-%d %H:%M"))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["speech", "tune", "report"])
    parser.add_argument("program", nargs="?")
    parser.add_argument("--results", help="speech: the results file (WORK/results.json); "
                        "report: the results files to merge, comma-separated")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--speed", type=float, default=1.0)
    parser.add_argument("--repeat", type=int, default=1,
                        choices=range(1, len(speech_corpus.LEADS) + 1),
                        help="speech: runs per dictation, each after another lead of quiet")
    parser.add_argument("--parallel", type=int, default=1,
                        help="speech: dictations played at once, each through its own rig "
                        "(one per two spare cores)")
    parser.add_argument("--out", default=str(HERE / "results"))
    parser.add_argument("--work", default=str(ROOT / "build" / "speech-bench"))
    parser.add_argument("--no-speed-check", action="store_true")
    parser.add_argument("--stop-after", type=float, default=STOP_AFTER,
                        help="seconds from the end of the speech to the stop (0.3)")
    parser.add_argument("--until", type=clock, default=None,
                        help="tune: start no trial on the tuning half after this time (HH:MM)")
    parser.add_argument("--report-until", type=clock, default=None,
                        help="tune: start no trial on the report half after this time (HH:MM)")
    parser.add_argument("--skip", default="", type=lambda s: s.split(","))
    args = parser.parse_args()
    globals()["STOP_AFTER"] = args.stop_after  # one setting for every part of the run
    {"speech": speech, "tune": tune, "report": report}[args.command](args)


if __name__ == "__main__":
    main()
