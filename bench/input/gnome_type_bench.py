#!/usr/bin/env python3
"""Typing throughput of tuvane-input on GNOME (mutter's RemoteDesktop).

Run it inside a private headless mutter (or: cmake --build BUILD --target bench_input_gnome):

    tests/support/with.sh mutter [--layout de] -- \
        python3 bench/input/gnome_type_bench.py --injector build/input/tuvane-input \
        [--baseline OTHER-BUILD/input/tuvane-input] [--runs 5] [--busy 3]

It types a text into foot running `cat` into a file, with tuvane-input and,
in turn within every run, with the --baseline build, and reports the time from
starting the program (its 0.5 s wait for the new keyboard included) until the
last character reached the file, the rate in characters per second, how many
characters were left out (those the layout cannot type), how many came out
wrong (anything but a left-out character), the CPU time mutter spent, and the
peak of unread data on mutter's sockets (mutter disconnects a client whose
socket holds the kernel's whole send buffer); then the median, minimum and
maximum over the runs.
GNOME offers no other injector to compare with: wtype and ydotool need
protocols or devices mutter does not give to clients.
"""

import argparse
import difflib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
DEFAULT_TEXT = HERE.parents[1] / "tests" / "input_e2e" / "mixed_text.txt"
sys.path.insert(0, str(HERE))
from typing_measures import (SEND_BUFFER, LastGrowth, SocketQueuePeak, busy_loops,  # noqa: E402
                             compare, cpu_seconds, differences, load_average,
                             summarize)


class Receiver:
    """foot running `cat` into a file, without line editing."""

    def __init__(self):
        self.folder = Path(tempfile.mkdtemp(prefix="tuvane-gnome-bench-"))
        self.path = self.folder / "typed"
        ready = self.folder / "ready"
        shell = f"stty -icanon -echo -isig -ixon -iexten icrnl; touch '{ready}'; exec cat >> '{self.path}'"
        self.proc = subprocess.Popen(["foot", "--config", "/dev/null", "--", "sh", "-c", shell],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not ready.exists():
            if time.monotonic() > deadline:
                sys.exit("foot did not start")
            time.sleep(0.05)
        time.sleep(0.5)

    def size(self):
        return self.path.stat().st_size if self.path.exists() else 0

    def take(self):
        data = self.path.read_bytes().decode("utf-8", "replace") if self.path.exists() else ""
        self.path.write_bytes(b"")
        return data

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def wrong_characters(sent, received):
    """Characters received that are not sent ones left in place."""
    matcher = difflib.SequenceMatcher(None, sent, received, autojunk=False)
    wrong = 0
    for tag, _, _, j1, j2 in matcher.get_opcodes():
        if tag in ("replace", "insert"):
            wrong += j2 - j1
    return wrong


def type_once(name, injector, receiver, text, mutter_pid, us_layout):
    receiver.take()
    command = json.dumps({"t": "text", "text": text}) + "\n"
    queues = SocketQueuePeak(mutter_pid)
    cpu = cpu_seconds(mutter_pid)
    started = time.monotonic()
    last = LastGrowth(receiver.path, started)
    subprocess.run([injector], input=command.encode(), check=True)
    exited = time.monotonic() - started
    elapsed = last.wait_quiet(2.0)
    cpu = cpu_seconds(mutter_pid) - cpu
    peak = queues.stop()
    received = receiver.take()
    wrong = wrong_characters(text, received)
    missing = "?"
    if us_layout:
        # The US layout types exactly the ASCII characters: none may be missing.
        typable = "".join(c for c in text if c in "\n\t" or 0x20 <= ord(c) < 0x7F)
        wrong, missing = compare(typable, received)
        if wrong or missing:
            print(f"    {differences(typable, received)}", flush=True)
    print(f"{name:22s} {len(text)} chars sent, {len(received)} received, "
          f"{len(text) - len(received)} left out, {wrong} wrong, {missing} missing; "
          f"{elapsed:.2f} s until the last arrived ({len(received) / elapsed:.0f} chars/s), "
          f"exit after {exited:.2f} s; mutter used {cpu:.2f} s CPU, peak unread socket data "
          f"{peak} bytes ({100 * peak / SEND_BUFFER:.0f}% of {SEND_BUFFER})"
          f"{'' if receiver.proc.poll() is None else '; FOOT DISCONNECTED'}", flush=True)
    return {"seconds": elapsed, "wrong": wrong, "missing": 0 if missing == "?" else missing,
            "received": len(received)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--injector", required=True)
    parser.add_argument("--baseline", help="another build of tuvane-input, run alternately")
    parser.add_argument("--text", default=str(DEFAULT_TEXT))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--busy", type=int, default=0, help="extra busy loops during the runs")
    parser.add_argument("--layout", default="us",
                        help="the fixture's layout; with us, missing ASCII characters are counted")
    parser.add_argument("--texts", default="ascii,mixed", help="which texts: ascii, mixed or both")
    args = parser.parse_args()
    mixed = Path(args.text).read_text()[:5000]
    ascii_text = "".join(c for c in mixed if ord(c) < 128)
    ascii_text = (ascii_text * (5000 // len(ascii_text) + 1))[:5000]
    mutter_pid = int((Path(os.environ["XDG_RUNTIME_DIR"]) / "mutter.pid").read_text())
    programs = [("tuvane-input", args.injector)]
    if args.baseline:
        programs.append(("baseline tuvane-input", args.baseline))
    receiver = Receiver()
    try:
        with busy_loops(args.busy):
            for name, text in (("ascii", ascii_text), ("mixed", mixed)):
                if name not in args.texts.split(","):
                    continue
                results = {program: [] for program, _ in programs}
                for run in range(args.runs):
                    print(f"{name} text, run {run + 1}, load average {load_average():.1f}",
                          flush=True)
                    for program, path in programs:
                        results[program].append(type_once(program, path, receiver, text, mutter_pid,
                                                            args.layout == "us"))
                for program, _ in programs:
                    # Rates count the characters that arrived: those the layout
                    # lacks are left out by design.
                    runs = results[program]
                    arrived = sorted(run["received"] for run in runs)[len(runs) // 2]
                    summarize(f"{name}: {program}", runs, arrived)
    finally:
        receiver.stop()


if __name__ == "__main__":
    main()
