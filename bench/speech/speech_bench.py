#!/usr/bin/env python3
"""Side-by-side figures for tuvane-speech on Linux, through a private PulseAudio
and its virtual microphone, as the end-to-end tests drive it:

  ready     time from process start to the ready line; speech played right
            after it must be in the transcript (no audio lost while the model
            loads)
  stop      time from the stop line to the final line after a 10-second
            dictation, and the program's peak memory
  wer       word error rate against the transcripts of pocketsphinx-testdata,
            next to Debian's pocketsphinx_continuous on the same microphone

Usage: speech_bench.py PATH/TO/tuvane-speech [ready|stop|wer ...]
Figures, never pass/fail: see the README for the goals.
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "speech_e2e"))
import speech_run  # noqa: E402
from speech_run import TESTDATA, PrivatePulse, Run, librivox_clips, microphone_wav, \
    word_error_rate  # noqa: E402


# In the side-by-side runs both programs get a second of open microphone before
# the recording plays, so that neither loses the start to its own start-up.
PREROLL = 1.0


def finish_with_rusage(run):
    """Waits for the program and returns (status, peak resident memory in MB)."""
    _, status, usage = os.wait4(run.process.pid, 0)
    run.process.returncode = os.waitstatus_to_exitcode(status)
    time.sleep(0.1)
    return run.process.returncode, usage.ru_maxrss / 1024


def dictate(pulse, wav, quiet=True, preroll=0.0):
    """One dictation; returns (run, seconds from stop to final line, peak MB)."""
    run = Run(pulse.env, ["en-US"])
    run.wait_for_line(speech_run.READY_LIMIT)
    time.sleep(preroll)
    pulse.play(wav)
    if quiet:
        run.wait_until_quiet(2.0)
    run.stop()
    status, peak = finish_with_rusage(run)
    final_at = run.lines[-1][0] if run.lines else float("nan")
    return run, final_at - run.stopped, peak, status


def bench_ready(folder, runs=10):
    pulse = PrivatePulse(folder)
    try:
        wav = microphone_wav(folder, TESTDATA / "goforward.raw", "go")
        ready, exact = [], 0
        for _ in range(runs):
            run, _, _, _ = dictate(pulse, wav)
            ready.append(run.lines[0][0] * 1000)
            exact += run.events()[-1]["text"] == "Go forward ten meters."
        print(f"ready line after start: median {statistics.median(ready):.1f} ms, "
              f"max {max(ready):.1f} ms over {runs} runs (goal <= 100 ms)")
        print(f"speech played right after the ready line transcribed exactly: {exact}/{runs}")
    finally:
        pulse.stop()


def bench_stop(folder, runs=5):
    pulse = PrivatePulse(folder)
    try:
        clips = [wav for wav, _ in librivox_clips()]
        long_wav = Path(folder) / "ten-seconds.wav"
        subprocess.run(["sox", str(clips[0]), str(clips[4]), "-r", "48000", "-c", "2",
                        str(long_wav)], check=True)
        latencies, peaks = [], []
        for _ in range(runs):
            # The host stops as soon as the speaker has finished.
            _, latency, peak, _ = dictate(pulse, long_wav, quiet=False)
            latencies.append(latency * 1000)
            peaks.append(peak)
        print(f"final line after stop (10.4 s dictation, stop right at its end): median "
              f"{statistics.median(latencies):.1f} ms, max {max(latencies):.1f} ms "
              f"(goal <= 150 ms)")
        print(f"peak memory: max {max(peaks):.1f} MB (goal <= 130 MB)")
    finally:
        pulse.stop()


def peer_through_microphone(pulse, wav):
    """pocketsphinx_continuous reading the same virtual microphone."""
    peer = subprocess.Popen(["stdbuf", "-oL", "pocketsphinx_continuous", "-inmic", "yes"],
                            env=pulse.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    lines, last = [], [time.monotonic()]

    def read():
        for line in peer.stdout:
            lines.append(line.strip())
            last[0] = time.monotonic()
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    for line in peer.stderr:  # its log says when the microphone is open
        if "Ready...." in line:
            break
    threading.Thread(target=peer.stderr.read, daemon=True).start()
    time.sleep(PREROLL)
    pulse.play(wav)
    # It prints an utterance only once the pause after it is heard and decoded.
    last[0] = time.monotonic()
    while time.monotonic() - last[0] < 8.0:
        time.sleep(0.1)
    peer.send_signal(signal.SIGTERM)
    peer.wait(10)
    reader.join(2)
    return " ".join(line for line in lines if line)


def bench_wer(folder):
    recordings = [(TESTDATA / "goforward.raw", "go forward ten meters")] + librivox_clips()
    ours_total, peer_total, words = 0.0, 0.0, 0
    for source, reference in recordings:
        pulse = PrivatePulse(tempfile.mkdtemp(dir=folder))
        try:
            wav = microphone_wav(folder, source, "clip")
            run, _, _, _ = dictate(pulse, wav, preroll=PREROLL)
            ours = run.events()[-1]["text"]
            peer = peer_through_microphone(pulse, wav)
        finally:
            pulse.stop()
        ours_wer, peer_wer = word_error_rate(reference, ours), word_error_rate(reference, peer)
        count = len(reference.split())
        ours_total, peer_total, words = ours_total + ours_wer * count, \
            peer_total + peer_wer * count, words + count
        print(f"{Path(source).name}: ours {ours_wer:.2f} | pocketsphinx_continuous "
              f"{peer_wer:.2f}\n    ours: {ours}\n    peer: {peer}")
    print(f"word error rate over {words} words: ours {ours_total / words:.3f}, "
          f"pocketsphinx_continuous {peer_total / words:.3f}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    speech_run.PROGRAM = sys.argv[1]
    speech_run.require_tools()
    wanted = sys.argv[2:] or ["ready", "stop", "wer"]
    with tempfile.TemporaryDirectory(prefix="speech-bench-") as folder:
        for name in wanted:
            {"ready": bench_ready, "stop": bench_stop, "wer": bench_wer}[name](
                tempfile.mkdtemp(dir=folder))


if __name__ == "__main__":
    main()
