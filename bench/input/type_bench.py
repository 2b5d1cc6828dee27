#!/usr/bin/env python3
"""Typing and pointer throughput of tuvane-input, side by side with xdotool.

Run it on a private display (or: cmake --build BUILD --target bench_input_typing):

    tests/support/with.sh xvfb -- \
        python3 bench/input/type_bench.py --injector build/input/tuvane-input

It types the same text into the same receiver (xterm copying what it gets
into a file) with tuvane-input, `xdotool type` at its default delay and
`xdotool type --delay 0`, and reports for each the time until the receiver
had everything and how many characters came out wrong. Then it moves the
pointer N times with each program and reports moves per second.
"""

import argparse
import difflib
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_TEXT = os.path.join(HERE, "..", "..", "tests", "input_e2e", "mixed_text.txt")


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

    def wait_for(self, size, started, quiet=5.0, settle=1.0):
        """Seconds from `started` until the file last grew, and its text.
        Waits until it stops growing: for `settle` seconds once it holds
        `size` bytes (wrong characters can make it longer), for `quiet`
        seconds before that."""
        last_size, last_change = -1, time.monotonic()
        while True:
            now_size = os.path.getsize(self.path)
            now = time.monotonic()
            if now_size != last_size:
                last_size, last_change = now_size, now
            if now - last_change > (settle if now_size >= size else quiet):
                break
            time.sleep(0.005)
        with open(self.path, "rb") as f:
            data = f.read()
        return last_change - started, data.decode("utf-8", errors="replace")

    def close(self):
        self.proc.kill()
        self.proc.wait()
        os.unlink(self.path)


def wrong_characters(expected, received):
    """Code points missing, extra or replaced, from a diff of the two."""
    matcher = difflib.SequenceMatcher(None, expected, received, autojunk=False)
    same = sum(block.size for block in matcher.get_matching_blocks())
    return max(len(expected), len(received)) - same


def json_string(text):
    import json
    return json.dumps(text, ensure_ascii=False)


def type_with(name, command, stdin, receiver, text):
    receiver.clear()
    started = time.monotonic()
    subprocess.run(command, input=stdin, check=True)
    seconds, received = receiver.wait_for(len(text.encode("utf-8")), started)
    wrong = wrong_characters(text, received)
    print(f"{name:28s} {seconds:8.2f} s {len(text) / seconds:9.0f} chars/s "
          f"{wrong:6d} wrong", flush=True)
    return seconds, wrong


def pointer_moves(name, command, stdin, count):
    started = time.monotonic()
    subprocess.run(command, input=stdin, check=True)
    seconds = time.monotonic() - started
    print(f"{name:28s} {count / seconds:9.0f} moves/s ({count} moves in {seconds:.2f} s)",
          flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--injector", required=True, help="path of tuvane-input")
    parser.add_argument("--text", default=DEFAULT_TEXT)
    parser.add_argument("--layout", default="us")
    parser.add_argument("--moves", type=int, default=2000)
    parser.add_argument("--skip-slow", action="store_true",
                        help="leave out xdotool at its default delay (about 35 s)")
    args = parser.parse_args()

    with open(args.text, encoding="utf-8") as f:
        text = f.read()
    non_ascii = sum(1 for c in text if ord(c) > 127)
    subprocess.run(["setxkbmap", args.layout], check=True)
    print(f"layout {args.layout}: {len(text)} code points, {non_ascii} of them non-ASCII")

    receiver = Receiver()
    try:
        line = '{"t":"text","text":' + json_string(text) + "}\n"
        type_with("tuvane-input", [args.injector], line.encode("utf-8"), receiver, text)
        type_with("xdotool type --delay 0", ["xdotool", "type", "--delay", "0", "--file", "-"],
                  text.encode("utf-8"), receiver, text)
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
