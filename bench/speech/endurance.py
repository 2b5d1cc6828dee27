"""Endurance bench: ten minutes of continuous speech into one dictation.

pocketsphinx-testdata's librivox clips and goforward.raw, looped with short
pauses, go through the pipe-source microphone of a private audio server
(tests/support) into tuvane-speech pinned to two cores, with one Whisper
model installed. Every line is kept with its arrival time. Reported:

- how far behind the recognizer got: for each clip, from the moment its last
  10 ms went into the pipe to the first line carrying its words (most of
  them, in their place in the whole reading); max, median and 90th
  percentile;
- the clips whose words the final line lacks;
- the resident memory of the recognizer process (the listener's descendant
  holding the model), sampled every 5 s: first (once the first words came,
  so the model is loaded), max, last; with each sample the recognizer's
  processor time and the machine's load average, which tell a recognizer
  that falls behind on its own from one that other work starves.

The model loads while the first clips play, so the lag is also given for
the clips that ended after the first words came.

Run by hand, never as a test (about 11 minutes):

    python3 bench/speech/endurance.py [--model openai/whisper-base] [--minutes 10]
        [--pause 0.5] [--cores 6,7] [--program build/speech/tuvane-speech]
        [--out bench/speech/results/endurance-MODEL-DATE.json] [--lines FILE]
"""
import argparse
import datetime
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(ROOT / "tests" / "speech_e2e"))
import launch  # noqa: E402
import pipe_microphone  # noqa: E402
import servers  # noqa: E402
import whisper_models  # noqa: E402
from speech_run import TESTDATA, librivox_clips  # noqa: E402
from word_errors import matches, words  # noqa: E402

CARRIED = 0.8  # share of a clip's words that a line must hold to carry it
SAMPLE_SECONDS = 5.0


def clips():
    """(name, microphone bytes, words) of the loop's recordings."""
    found = [(wav.name, pipe_microphone.recording(wav), words(text))
             for wav, text in librivox_clips()]
    found.append(("goforward.raw", pipe_microphone.recording(TESTDATA / "goforward.raw"),
                  words("go forward 10 meters")))
    return found


def descendants(pid):
    """Every process below pid, from the kernel's children lists."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        try:
            tasks = os.listdir(f"/proc/{parent}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                children = Path(f"/proc/{parent}/task/{task}/children").read_text().split()
            except OSError:
                continue
            for child in map(int, children):
                found.append(child)
                todo.append(child)
    return found


def cpu_seconds(pid):
    """User and system time the process has used."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def resident_mb(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


class MemorySampler:
    """The recognizer's resident memory every 5 s: the listener's descendant
    with the most (the recognizer server, its parent, holds little)."""

    def __init__(self, pid, start):
        self.pid, self.start = pid, start
        self.samples = []  # (seconds, pid, MB, its CPU seconds, load average)
        self.running = True
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while self.running:
            sizes = [(resident_mb(child), child) for child in descendants(self.pid)]
            if sizes:
                size, child = max(sizes)
                load = float(Path("/proc/loadavg").read_text().split()[0])
                self.samples.append((round(time.monotonic() - self.start, 1), child,
                                     round(size, 1), round(cpu_seconds(child), 1), load))
            time.sleep(SAMPLE_SECONDS)

    def stop(self):
        self.running = False
        self.thread.join(SAMPLE_SECONDS + 1)


def first_carried(reference, clip_of, sizes, lines):
    """For each played clip, the arrival time of the first line holding
    CARRIED of its words in their place. Each line is aligned from where its
    text last agreed with the line before (finished utterances do not
    change), so ten minutes of lines align in seconds."""
    first = {}
    previous, pairs = [], []
    for stamp, heard in lines:
        agree = 0
        while agree < min(len(previous), len(heard)) and previous[agree] == heard[agree]:
            agree += 1
        kept = [(i, j) for i, j in pairs if j < agree - 20]
        heard_at = kept[-1][1] + 1 if kept else 0
        reference_at = kept[-1][0] + 1 if kept else 0
        tail = heard[heard_at:]
        window = reference[reference_at:reference_at + len(tail) + 120]
        pairs = kept + [(reference_at + i, heard_at + j)
                        for i, j in matches(window, tail, open_end=True)]
        counts = {}
        for i, _ in pairs:
            counts[clip_of[i]] = counts.get(clip_of[i], 0) + 1
        for clip, count in counts.items():
            # A short clip may miss one word: whisper-tiny writes "10 meters",
            # base "ten meters".
            if clip not in first and count >= min(CARRIED * sizes[clip], sizes[clip] - 1):
                first[clip] = stamp
        previous = heard
    return first


def summary(values):
    """Max, median and 90th percentile, or None without values."""
    if not values:
        return None
    ordered = sorted(values)
    return {"max": ordered[-1], "median": statistics.median(ordered),
            "p90": ordered[min(len(ordered) - 1, int(0.9 * len(ordered)))]}


def dictate(args, folder):
    """Plays the loop for args.minutes of speech; returns the clips played,
    their words, the lines and the memory samples."""
    loop = clips()
    pulse = servers.PrivateServer("pulse", folder, ["--pipe-mic"])
    env = dict(pulse.env, **whisper_models.model_env(folder, [args.model]))
    child = launch.Child(["taskset", "-c", args.cores, args.program, "en-US"], env=env)
    microphone = None
    try:
        if not child.wait_for(lambda: child.lines, 60):
            raise RuntimeError(f"no ready line: {child.stderr!r}")
        sampler = MemorySampler(child.process.pid, child.started)
        microphone = pipe_microphone.Microphone(pulse.folder / "mic.fifo")
        played, speech = [], 0.0
        microphone.play(pipe_microphone.floor(1.0))
        while speech < args.minutes * 60:
            name, data, clip_words = loop[len(played) % len(loop)]
            played.append((microphone.play(data, name), clip_words))
            microphone.play(pipe_microphone.floor(args.pause))
            speech += len(data) / (pipe_microphone.RATE * 4)
        for number, (clip, _) in enumerate(played):
            clip.done.wait(3600)
            if number % 20 == 0:
                print(f"{time.strftime('%H:%M:%S')} clip {number} of {len(played)}", flush=True)
        # Caught up: no line for 10 s once the reading ended.
        while child.wait_for(lambda count=len(child.lines): len(child.lines) > count, 10.0):
            pass
        stopped = time.monotonic()
        child.write(b"\n")
        status = child.wait(30)
        sampler.stop()
        return played, child, status, stopped, sampler.samples
    finally:
        if child.process.poll() is None:
            child.close()
        if microphone:
            microphone.close()
        pulse.stop()


def report(args, played, child, status, stopped, samples):
    events = [(child.started + stamp, json.loads(raw)) for stamp, raw in child.lines]
    texts = [(stamp, words(event["text"])) for stamp, event in events if "text" in event]
    final = next((event for _, event in reversed(events) if event.get("final")), None)
    reference, clip_of, sizes = [], [], []
    for number, (_, clip_words) in enumerate(played):
        reference += clip_words
        clip_of += [number] * len(clip_words)
        sizes.append(len(clip_words))
    first = first_carried(reference, clip_of, sizes, texts)
    lags = {number: round(first[number] - clip.last, 3)
            for number, (clip, _) in enumerate(played) if number in first}
    in_final = [0] * len(played)
    for i, _ in matches(reference, words(final["text"]) if final else []):
        in_final[clip_of[i]] += 1
    missing = [number for number in range(len(played)) if in_final[number] < 0.5 * sizes[number]]
    values = list(lags.values())
    speech = sum(clip.seconds() for clip, _ in played)
    # The model loads while the first clips play; their lag is the load's.
    loaded = next((stamp for stamp, heard in texts if heard), None)
    steady = [lags[number] for number, (clip, _) in enumerate(played)
              if number in lags and loaded and clip.last > loaded]
    held = [sample[2] for sample in samples if loaded and sample[0] >= loaded - child.started]
    return {
        "date": datetime.date.today().isoformat(),
        "commit": subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=ROOT,
                                 capture_output=True, text=True).stdout.strip(),
        "model": args.model, "cores": args.cores, "pause_seconds": args.pause,
        "clips": len(played), "speech_seconds": round(speech, 1),
        "reading_seconds": round(played[-1][0].last - played[0][0].first, 1),
        "exit_status": status, "lines": len(events),
        "final_after_stop_seconds": round(events[-1][0] - stopped, 3) if events else None,
        "first_words_after_ready_seconds": round(loaded - events[0][0], 1) if loaded else None,
        "lag_seconds": summary(values),
        "lag_after_load_seconds": summary(steady),
        "clips_never_carried": [number for number in range(len(played)) if number not in first],
        "clips_missing_from_final": missing,
        "final_words": len(words(final["text"])) if final else 0,
        "reference_words": len(reference),
        "recognizer_rss_mb": {"first": held[0], "max": max(held), "last": held[-1]}
        if held else None,
        "recognizer_cpu_share": round(samples[-1][3] / samples[-1][0], 2) if samples else None,
        "load_average": summary([sample[4] for sample in samples]),
        "lag_by_clip": [lags.get(number) for number in range(len(played))],
        "clip_end_seconds": [round(clip.last - child.started, 1) for clip, _ in played],
        "clip_names": [clip.name for clip, _ in played],
        "rss_samples": samples,
        "final_text": final["text"] if final else None,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--model", default="openai/whisper-base")
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--pause", type=float, default=0.5, help="seconds after each clip")
    parser.add_argument("--cores", default="6,7", help="taskset's core list")
    parser.add_argument("--program", default=str(ROOT / "build" / "speech" / "tuvane-speech"))
    parser.add_argument("--out")
    parser.add_argument("--lines", help="also write every line with its arrival time (s from "
                        "the start) here, as JSON lines")
    args = parser.parse_args()
    folder = Path(tempfile.mkdtemp(prefix="speech-endurance-"))
    try:
        played, child, status, stopped, samples = dictate(args, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    result = report(args, played, child, status, stopped, samples)
    if args.lines:
        with open(args.lines, "w", encoding="utf-8") as out:
            for stamp, raw in child.lines:
                out.write(json.dumps({"at": round(stamp, 3), "line": json.loads(raw)},
                                     ensure_ascii=False) + "\n")
    name = args.model.split("/")[-1]
    out = Path(args.out or HERE / "results" / f"endurance-{name}-{result['date']}.json")
    out.write_text(json.dumps(result, indent=1) + "\n")
    shown = ("model", "clips", "speech_seconds", "exit_status", "final_after_stop_seconds",
             "first_words_after_ready_seconds", "lag_seconds", "lag_after_load_seconds",
             "clips_never_carried", "clips_missing_from_final", "recognizer_rss_mb",
             "recognizer_cpu_share", "load_average")
    print(json.dumps({key: result[key] for key in shown}, indent=1))
    print(f"written to {out}")


if __name__ == "__main__":
    main()
