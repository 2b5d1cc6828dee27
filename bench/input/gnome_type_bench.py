#!/usr/bin/env python3
"""Typing throughput of tuvane-input on GNOME (mutter's RemoteDesktop).

Run it inside a private headless mutter (or: cmake --build BUILD --target bench_input_gnome):

    tests/support/with.sh mutter [--layout de] -- \
        python3 bench/input/gnome_type_bench.py --injector build/input/tuvane-input

It types a text into foot running `cat` into a file and reports the time from
starting tuvane-input until the last character reached the file, the rate in
characters per second, how many characters were left out (those the layout
cannot type) and how many came out wrong (anything but a left-out character).
GNOME offers no other injector to compare with: wtype and ydotool need
protocols or devices mutter does not give to clients.
"""

import argparse
import difflib
import json
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
DEFAULT_TEXT = HERE.parents[1] / "tests" / "input_e2e" / "mixed_text.txt"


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


def type_once(injector, receiver, text):
    receiver.take()
    command = json.dumps({"t": "text", "text": text}) + "\n"
    started = time.monotonic()
    subprocess.run([injector], input=command.encode(), check=True)
    exited = time.monotonic() - started
    last_size, last_change = receiver.size(), time.monotonic()
    while time.monotonic() - last_change < 2.0:
        size = receiver.size()
        if size != last_size:
            last_size, last_change = size, time.monotonic()
        time.sleep(0.01)
    elapsed = last_change - started
    received = receiver.take()
    return elapsed, exited, received


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--injector", required=True)
    parser.add_argument("--text", default=str(DEFAULT_TEXT))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    mixed = Path(args.text).read_text()[:5000]
    ascii_text = "".join(c for c in mixed if ord(c) < 128)
    ascii_text = (ascii_text * (5000 // len(ascii_text) + 1))[:5000]
    receiver = Receiver()
    try:
        for name, text in (("ascii", ascii_text), ("mixed", mixed)):
            for _ in range(args.runs):
                elapsed, exited, received = type_once(args.injector, receiver, text)
                print(f"{name}: {len(text)} chars sent, {len(received)} received, "
                      f"{len(text) - len(received)} left out, "
                      f"{wrong_characters(text, received)} wrong; "
                      f"{elapsed:.2f} s until the last arrived ({len(received) / elapsed:.0f} chars/s), "
                      f"injector exited after {exited:.2f} s", flush=True)
    finally:
        receiver.stop()


if __name__ == "__main__":
    main()
