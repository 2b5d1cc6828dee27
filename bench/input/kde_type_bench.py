#!/usr/bin/env python3
"""Typing throughput of tuvane-input on KDE Plasma (KWin's fake input).

    python3 bench/input/kde_type_bench.py --injector build/input/tuvane-input \
        --shim build/tests/kde_e2e/liboutput_size_shim.so \
        [--baseline OTHER-BUILD/input/tuvane-input] [--runs 5] [--busy 3]

(or: cmake --build BUILD --target bench_input_kde). It starts a private
headless KWin (tests/support/kwin.sh) that grants its fake input to the
programs named, with foot copying everything it receives into a file, and
types the mixed text of the end-to-end tests with tuvane-input and, in turn
within every run, with the --baseline build. For each run it reports the time
from the program's start (its wait for the new keyboard included) until foot
had the last byte, characters per second, the characters that came out wrong
or went missing (those the US layout lacks are left out by design and not
counted), and the peak of unread data on KWin's sockets: KWin disconnects a
client whose socket holds the kernel's whole send buffer. No other injector
runs on KWin to compare with: wtype needs the virtual-keyboard protocol, which
KWin does not offer, and ydotool needs /dev/uinput.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
DEFAULT_TEXT = ROOT / "tests" / "input_e2e" / "mixed_text.txt"
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tests" / "support"))
from servers import PrivateServer  # noqa: E402
from typing_measures import (SEND_BUFFER, LastGrowth, SocketQueuePeak, busy_loops,  # noqa: E402
                             compare, differences, load_average, summarize)


class Foot:
    """foot running `cat` into a file without line editing. The shim makes
    KWin's virtual output's physical size read as unknown, which foot 1.13
    needs (see tests/kde_e2e/output_size_shim.c)."""

    def __init__(self, env, folder, shim):
        self.path = Path(folder) / "typed.txt"
        ready = Path(folder) / "ready"
        shell = (f"stty -icanon -echo -isig -ixon -iexten icrnl; touch '{ready}'; "
                 f"exec cat >> '{self.path}'")
        self.process = subprocess.Popen(
            ["foot", "--config", "/dev/null", "--", "sh", "-c", shell],
            env=dict(env, LD_PRELOAD=shim, LANG="C.UTF-8", LC_ALL="C.UTF-8"),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not ready.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                sys.exit("foot did not start")
            time.sleep(0.05)
        time.sleep(0.5)  # the window is mapped and focused just after its shell starts

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        self.process.terminate()
        self.process.wait()


def type_once(name, injector, line, foot, expected, env, kwin_pid):
    foot.path.write_bytes(b"")
    queues = SocketQueuePeak(kwin_pid)
    started = time.monotonic()
    last = LastGrowth(foot.path, started)
    subprocess.run([injector], input=line, env=env, check=True)
    exited = time.monotonic() - started
    seconds = last.wait_quiet()
    peak = queues.stop()
    received = foot.path.read_bytes().decode("utf-8", errors="replace")
    wrong, missing = compare(expected, received)
    print(f"{name:22s} {seconds:5.2f} s until the last byte (exit {exited:4.2f} s), "
          f"{len(expected) / seconds:5.0f} chars/s, {wrong} wrong, {missing} missing; "
          f"KWin's peak unread socket data {peak} bytes ({100 * peak / SEND_BUFFER:.0f}% of "
          f"{SEND_BUFFER}){'' if foot.alive() else '; FOOT DISCONNECTED'}", flush=True)
    if wrong or missing:
        print(f"    {differences(expected, received)}", flush=True)
    return {"seconds": seconds, "wrong": wrong, "missing": missing, "peak": peak}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--injector", required=True, help="path of tuvane-input")
    parser.add_argument("--baseline", help="another build of tuvane-input, run alternately")
    parser.add_argument("--shim", required=True, help="path of liboutput_size_shim.so")
    parser.add_argument("--text", default=str(DEFAULT_TEXT))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--busy", type=int, default=0, help="extra busy loops during the runs")
    args = parser.parse_args()
    text = Path(args.text).read_text(encoding="utf-8")
    # What the US layout types; the rest is left out by design.
    expected = "".join(c for c in text if c in "\n\t" or 0x20 <= ord(c) < 0x7F)
    line = (json.dumps({"t": "text", "text": text}) + "\n").encode()
    programs = [("tuvane-input", os.path.abspath(args.injector))]
    if args.baseline:
        programs.append(("baseline tuvane-input", os.path.abspath(args.baseline)))
    print(f"{len(text)} code points, {len(expected)} of them on the US layout; "
          f"{args.runs} runs, {args.busy} extra busy loops")

    folder = tempfile.mkdtemp(prefix="tuvane-kde-bench-")
    options = ["--layout", "us"]
    for _, path in programs:
        options += ["--grant", path]
    # Without DISPLAY the program cannot fall back to X11 (XWayland).
    env = {name: value for name, value in os.environ.items() if name != "DISPLAY"}
    with PrivateServer("kwin", folder=folder, options=options, env=env) as kwin:
        foot = Foot(kwin.env, folder, args.shim)
        results = {name: [] for name, _ in programs}
        try:
            with busy_loops(args.busy):
                for run in range(args.runs):
                    print(f"run {run + 1}, load average {load_average():.1f}", flush=True)
                    for name, path in programs:
                        if not foot.alive():
                            foot = Foot(kwin.env, folder, args.shim)
                        results[name].append(
                            type_once(name, path, line, foot, expected, kwin.env, kwin.pid()))
        finally:
            foot.stop()
        for name, _ in programs:
            summarize(name, results[name], len(expected))
            print(f"{'':28s} KWin's peak unread socket data "
                  f"{max(run['peak'] for run in results[name])} bytes at most", flush=True)


if __name__ == "__main__":
    main()
