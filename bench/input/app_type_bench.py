#!/usr/bin/env python3
"""Typing into Chromium beside a terminal, with tuvane-input and the peer of
each display server, in the same run: xdotool on X11 (Xvfb, xterm as the
terminal), wtype on wlroots (headless sway, foot); on GNOME (headless
mutter, which no peer can type into) into Chromium, the GTK text view and
foot, tuvane-input alone (--desktop gnome).

    python3 bench/input/app_type_bench.py --injector build/input/tuvane-input [--runs 3]

The text is the application suites' 2,048 mixed code points (ASCII, accented
Latin, CJK, symbols, emoji, a combining accent, line feeds; no tab, which
moves the focus out of a text field). Each run types it once with every
program into every receiver, in turn, each receiver started once per display
server (tests/support/receiver_apps.py). A time is from the program's start
until the receiver's text last changed (read from the page or the file every
20 ms), and "exit" until the program exited; wrong and missing are code
points against the text. A receiver that stops answering (a shortcut the
typing fired opened a dialog or closed the page) counts the whole text
missing and is started again. The summary gives the medians and each peer's
time as a multiple of ours (above 1: we are faster).
"""
import argparse
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(ROOT / "tests" / "apps_e2e"))
import receiver_apps  # noqa: E402
import receivers  # noqa: E402
import servers  # noqa: E402
import typing_cases  # noqa: E402
import typing_measures  # noqa: E402  (beside this file)

DESKTOPS = {  # kind: (fixture server, the receivers, the terminal, the peer)
    "x11": ("xvfb", ("chromium", "xterm"), "xterm", "xdotool"),
    "wlroots": ("sway", ("chromium", "foot"), "foot", "wtype"),
    "gnome": ("mutter", ("chromium", "gtk", "foot"), "foot", None),
}
# The desktops the bench runs without --desktop.
DEFAULT_DESKTOPS = ("x11", "wlroots")


def peer_argv(peer, text):
    if peer == "xdotool":
        return ["xdotool", "type", "--delay", "0", "--", text]
    return ["wtype", "--", text]


def last_change(receiver, started, limit=60.0, quiet=3.0):
    """Seconds from `started` until the receiver's text last changed, with
    the text, once it has not changed for `quiet` seconds."""
    # The receiver was cleared before the start; a report may take long
    # while the application is busy with keys, so its first answer may hold
    # much of the text already.
    value, changed, seconds = "", time.monotonic(), 0.0
    while time.monotonic() - changed < quiet and time.monotonic() - started < limit:
        now_value = receiver.report()["value"]
        if now_value != value:
            value, changed = now_value, time.monotonic()
            seconds = changed - started
        time.sleep(0.02)
    return seconds, value


def type_once(desktop, receiver, argv, text, run_as):
    receiver.clear()
    started = time.monotonic()
    program = subprocess.Popen([*run_as, *argv], env=desktop.env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if argv[0].endswith("tuvane-input"):
        program.stdin.write(typing_cases.lines([typing_cases.text(text)]).encode())
    program.stdin.close()
    exited = []
    threading.Thread(target=lambda: exited.append((program.wait(), time.monotonic())),
                     daemon=True).start()
    try:
        seconds, value = last_change(receiver, started)
        answered = True
    except receivers.ReceiverError:  # a shortcut opened a dialog or closed the page
        seconds, value, answered = time.monotonic() - started, "", False
    program.wait(60)
    while not exited:
        time.sleep(0.01)
    wrong, missing = typing_measures.compare(text, value)
    return {"seconds": seconds, "wrong": wrong, "missing": missing,
            "exit": exited[0][1] - started, "answered": answered}


def bench_desktop(kind, injector, runs, results):
    server_kind, names, terminal, peer = DESKTOPS[kind]
    folder = tempfile.mkdtemp(prefix=f"tuvane-app-bench-{kind}-")
    server = servers.PrivateServer(server_kind, folder=folder)
    try:
        desktop = receivers.Desktop(kind, server.env)
        for name in names:
            receiver = receiver_apps.start(name, desktop, folder)
            text = typing_cases.LONG_TEXT + ("\n" if name == terminal else "")
            try:
                for _ in range(runs):
                    programs = [("tuvane-input", [injector], [])]
                    if peer:
                        programs.append((peer, peer_argv(peer, text), desktop.prefix))
                    for program, argv, run_as in programs:
                        run = type_once(desktop, receiver, argv, text, run_as)
                        results.setdefault((kind, name, program), []).append(run)
                        print(f"{kind} {name} {program}: {run['seconds']:.2f} s, wrong "
                              f"{run['wrong']}, missing {run['missing']}, exit "
                              f"{run['exit']:.2f} s"
                              + ("" if run["answered"] else " (stopped answering: restarted)"),
                              flush=True)
                        if not run["answered"]:
                            receiver.stop()
                            receiver = receiver_apps.start(name, desktop, folder)
            finally:
                receiver.stop()
    finally:
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)


def summary(results):
    print(f"\n{len(typing_cases.LONG_TEXT)} code points, medians (time to the receiver's last "
          f"change; wrong/missing at most)")
    for kind, (_, names, _, peer) in DESKTOPS.items():
        for name in names:
            ours = results.get((kind, name, "tuvane-input"))
            theirs = results.get((kind, name, peer))
            if not ours:
                continue
            mine = statistics.median(run["seconds"] for run in ours)
            line = (f"{kind:8s} {name:9s} tuvane-input {mine:6.2f} s "
                    f"({max(r['wrong'] for r in ours)}/{max(r['missing'] for r in ours)}, exit "
                    f"{statistics.median(r['exit'] for r in ours):.2f} s, receiver lost "
                    f"{sum(not r['answered'] for r in ours)}/{len(ours)})")
            if theirs:
                other = statistics.median(run["seconds"] for run in theirs)
                line += (f"  {peer} {other:6.2f} s ({max(r['wrong'] for r in theirs)}/"
                         f"{max(r['missing'] for r in theirs)})  "
                         f"ratio {other / mine if mine else float('inf'):.1f}x")
            print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--injector", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--desktop", choices=sorted(DESKTOPS), action="append")
    args = parser.parse_args()
    results = {}
    for kind in args.desktop or DEFAULT_DESKTOPS:
        bench_desktop(kind, args.injector, args.runs, results)
    summary(results)


if __name__ == "__main__":
    main()
