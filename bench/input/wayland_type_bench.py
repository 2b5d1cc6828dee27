#!/usr/bin/env python3
"""Typing throughput of tuvane-input on a wlroots compositor, beside wtype.

    python3 bench/input/wayland_type_bench.py --injector build/input/tuvane-input

It starts a private headless sway (tests/support/sway.sh) with foot copying
everything it receives into a file, types the same text (by default the
5,000-character mixed text of the end-to-end tests) with tuvane-input and
with wtype, and reports for each the time from the program's start until the
receiver had everything, characters per second, and the characters that came
out wrong, went missing, or went missing at the very start.
"""

import argparse
import difflib
import json
import os
import shlex
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
from servers import PrivateServer  # noqa: E402

DEFAULT_TEXT = ROOT / "tests" / "input_e2e" / "mixed_text.txt"


class Foot:
    """foot running `cat` into a file: raw bytes, Return arriving as LF."""

    def __init__(self, env, run_as, folder):
        self.path = Path(folder) / "received.txt"
        shell = ("stty -icanon -echo -isig -ixon -iexten icrnl; "
                 f"exec cat >> '{self.path}'")
        self.proc = subprocess.Popen(run_as + ["foot", f"--working-directory={folder}", "--", "sh", "-c", shell],
                                     env=dict(env, LC_ALL="C.UTF-8", HOME=str(folder)),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not self.path.exists():
            if time.monotonic() > deadline:
                sys.exit("foot did not start")
            time.sleep(0.05)
        time.sleep(1.0)  # let the window map and take the focus

    def clear(self):
        os.truncate(self.path, 0)

    def wait_for(self, size, started, quiet=5.0, settle=1.0):
        """Seconds from `started` until the file last grew, and its text."""
        last_size, last_change = -1, time.monotonic()
        while True:
            now_size = self.path.stat().st_size
            now = time.monotonic()
            if now_size != last_size:
                last_size, last_change = now_size, now
            if now - last_change > (settle if now_size >= size else quiet):
                break
            time.sleep(0.005)
        return last_change - started, self.path.read_bytes().decode("utf-8", errors="replace")

    def alive(self):
        return self.proc.poll() is None

    def close(self):
        self.proc.kill()
        self.proc.wait()


def compare(expected, received):
    """(wrong, lost, lost at the start) in code points: wrong are received
    characters that match nothing expected; lost are expected ones never
    received; lost at the start are those before the first received one."""
    matcher = difflib.SequenceMatcher(None, expected, received, autojunk=False)
    blocks = [b for b in matcher.get_matching_blocks() if b.size]
    same = sum(b.size for b in blocks)
    at_start = blocks[0].a if blocks and blocks[0].b == 0 else len(expected)
    return len(received) - same, len(expected) - same, at_start


def type_with(name, command, stdin, foot, text, env):
    foot.clear()
    started = time.monotonic()
    subprocess.run(command, input=stdin, check=True, env=env)
    seconds, received = foot.wait_for(len(text.encode("utf-8")), started)
    wrong, lost, at_start = compare(text, received)
    print(f"{name:14s} {seconds:7.2f} s {len(text) / seconds:8.0f} chars/s "
          f"{wrong:5d} wrong {lost:5d} lost ({at_start} at the start)"
          f"{'' if foot.alive() else '  RECEIVER DISCONNECTED'}", flush=True)
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--injector", required=True, help="path of tuvane-input")
    parser.add_argument("--text", default=str(DEFAULT_TEXT))
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    text = Path(args.text).read_text(encoding="utf-8")
    non_ascii = sum(1 for c in text if ord(c) > 127)
    print(f"{len(text)} code points, {non_ascii} of them non-ASCII")

    with PrivateServer("sway") as sway:
        env = dict(sway.env)
        env.pop("DISPLAY", None)
        run_as = shlex.split(shlex.split(env["TUVANE_RUN_AS"])[0]) \
            if env["TUVANE_RUN_AS"].startswith("'") else shlex.split(env["TUVANE_RUN_AS"])
        folder = shlex.split(env["TUVANE_RUN_DIR"])[0]
        # A copy the compositor's user can run, whatever the build folder's
        # permissions.
        injector = Path(folder) / "tuvane-input"
        shutil.copy(args.injector, injector)
        injector.chmod(0o755)
        line = ('{"t":"text","text":' + json.dumps(text, ensure_ascii=False) + "}\n").encode()
        for _ in range(args.runs):
            foot = Foot(env, run_as, folder)
            try:
                ours = type_with("tuvane-input", run_as + [str(injector)], line, foot, text, env)
            finally:
                foot.close()
            foot = Foot(env, run_as, folder)
            try:
                theirs = type_with("wtype", run_as + ["wtype", "-"], text.encode(), foot, text, env)
            finally:
                foot.close()
            print(f"tuvane-input is {theirs / ours:.1f} times as fast as wtype")


if __name__ == "__main__":
    main()
