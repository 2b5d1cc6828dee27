#!/usr/bin/env python3
"""Typing and pointer throughput of tuvane-input, side by side with xdotool.

Run it on a private display (or: cmake --build BUILD --target bench_input_typing):

    tests/support/with.sh xvfb -- \
        python3 bench/input/type_bench.py --injector build/input/tuvane-input \
        [--baseline OTHER-BUILD/input/tuvane-input] [--runs 5] [--busy 3]

It types the same text into the same receiver (xterm copying what it gets
into a file) with tuvane-input, with a second build of it if --baseline names
one, with `xdotool type --delay 0` and, unless --skip-slow, once with
`xdotool type` at its default delay. Every run takes each program in turn,
so that all of them see the same load. For each it reports the time from the
program's start until the receiver had the last byte, when the program
exited, and the characters that came out wrong or went missing; then the
median, minimum and maximum over the runs, and tuvane-input's time as a
fraction of xdotool's in the same run. Then it moves the pointer N times with
each program and reports moves per second.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_TEXT = os.path.join(HERE, "..", "..", "tests", "input_e2e", "mixed_text.txt")
sys.path.insert(0, HERE)
from typing_measures import (LastGrowth, busy_loops, compare, differences,  # noqa: E402
                             load_average, summarize)


class Receiver:
    """xterm running `cat` into a file: raw bytes, Return arriving as LF."""

    def __init__(self):
        self.path = tempfile.mktemp(prefix="tuvane-bench-", suffix=".txt")
        env = dict(os.environ, LC_ALL="C.UTF-8")
        shell = ("stty -icanon -echo -isig -ixon -iexten icrnl; "
                 f"exec cat >> '{self.path}'")
        self.proc = subprocess.Popen(
            ["xterm", "-u8", "-geometry", "200x60+0+0", "-e", "sh", "-c", shell],
            env=env)
        deadline = time.monotonic() + 30
        while not os.path.exists(self.path):
            if time.monotonic() > deadline:
                sys.exit("xterm did not start")
            time.sleep(0.05)
        time.sleep(1.0)  # let the window map
        # No window manager: the keyboard focus follows the pointer.
        subprocess.run(["xdotool", "mousemove", "100", "100"], check=True)

    def clear(self):
        os.truncate(self.path, 0)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        os.unlink(self.path)


def json_string(text):
    import json
    return json.dumps(text, ensure_ascii=False)


def type_with(name, command, stdin, receiver, text):
    receiver.clear()
    started = time.monotonic()
    last = LastGrowth(receiver.path, started)
    subprocess.run(command, input=stdin, check=True)
    exited = time.monotonic() - started
    seconds = last.wait_quiet()
    with open(receiver.path, "rb") as f:
        received = f.read().decode("utf-8", errors="replace")
    wrong, missing = compare(text, received)
    print(f"{name:28s} {seconds:6.2f} s until the last byte, exit after {exited:5.2f} s, "
          f"{len(text) / seconds:6.0f} chars/s, {wrong:4d} wrong, {missing:4d} missing",
          flush=True)
    if (wrong or missing) and not name.startswith("xdotool"):
        print(f"    {differences(text, received)}", flush=True)
    return {"seconds": seconds, "exited": exited, "wrong": wrong, "missing": missing}


def pointer_moves(name, command, stdin, count):
    started = time.monotonic()
    subprocess.run(command, input=stdin, check=True)
    seconds = time.monotonic() - started
    print(f"{name:28s} {count / seconds:9.0f} moves/s ({count} moves in {seconds:.2f} s)",
          flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--injector", required=True, help="path of tuvane-input")
    parser.add_argument("--baseline", help="another build of tuvane-input, run alternately")
    parser.add_argument("--text", default=DEFAULT_TEXT)
    parser.add_argument("--layout", default="us")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--busy", type=int, default=0, help="extra busy loops during the runs")
    parser.add_argument("--moves", type=int, default=2000)
    parser.add_argument("--skip-slow", action="store_true",
                        help="leave out xdotool at its default delay (about 35 s)")
    args = parser.parse_args()

    with open(args.text, encoding="utf-8") as f:
        text = f.read()
    non_ascii = sum(1 for c in text if ord(c) > 127)
    subprocess.run(["setxkbmap", args.layout], check=True)
    print(f"layout {args.layout}: {len(text)} code points, {non_ascii} of them non-ASCII; "
          f"{args.runs} runs, {args.busy} extra busy loops")

    line = ('{"t":"text","text":' + json_string(text) + "}\n").encode("utf-8")
    programs = [("tuvane-input", [args.injector], line)]
    if args.baseline:
        programs.append(("baseline tuvane-input", [args.baseline], line))
    xdotool = "xdotool type --delay 0"
    programs.append((xdotool, ["xdotool", "type", "--delay", "0", "--file", "-"],
                     text.encode("utf-8")))
    results = {name: [] for name, _, _ in programs}
    receiver = Receiver()
    try:
        with busy_loops(args.busy):
            for run in range(args.runs):
                print(f"run {run + 1}, load average {load_average():.1f}", flush=True)
                for name, command, stdin in programs:
                    results[name].append(type_with(name, command, stdin, receiver, text))
            for name, _, _ in programs:
                summarize(name, results[name], len(text))
            for name, _, _ in programs[:-1]:
                ratios = [ours["seconds"] / theirs["seconds"]
                          for ours, theirs in zip(results[name], results[xdotool])]
                exits = [ours["exited"] / theirs["seconds"]
                         for ours, theirs in zip(results[name], results[xdotool])]
                print(f"{name} / {xdotool}, run by run: last byte {statistics.median(ratios):.2f}x "
                      f"({min(ratios):.2f}-{max(ratios):.2f}); exit {statistics.median(exits):.2f}x "
                      f"({min(exits):.2f}-{max(exits):.2f})", flush=True)
            if not args.skip_slow:
                type_with("xdotool type (default)", ["xdotool", "type", "--file", "-"],
                          text.encode("utf-8"), receiver, text)
    finally:
        receiver.close()

    points = [(100 + (i * 37) % 1000, 100 + (i * 53) % 600) for i in range(args.moves)]
    width, height = 1280.0, 800.0
    commands = "".join('{"t":"mouseMove","x":%f,"y":%f}\n' % (x / width, y / height)
                       for x, y in points)
    pointer_moves("tuvane-input", [args.injector], commands.encode(), args.moves)
    chained = []
    for x, y in points:
        chained += ["mousemove", str(x), str(y)]
    pointer_moves("xdotool mousemove (chained)", ["xdotool"] + chained, None, args.moves)


if __name__ == "__main__":
    main()
