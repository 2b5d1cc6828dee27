#!/usr/bin/env python3
"""Dictation typed into a window: the host's road with our two programs.

Starts tuvane-speech, shows its partial transcripts live on one terminal line,
stops it on Enter (or, unattended on the embedded microphone, when the
recording has played), then types the final transcript into the focused
window through tuvane-input as one "text" command.

Where this machine has no audio server with a capture source, a private
PulseAudio is started whose virtual microphone plays a spoken recording; where
it has no display, a private Xvfb with a text window. Everything started here
is stopped when the driver ends, also on Ctrl+C.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
import servers  # noqa: E402  (the private servers of the tests' fixture layer)
RECORDING = Path("/usr/share/pocketsphinx/test/data/goforward.raw")  # 16 kHz s16le mono
RECEIVER = ROOT / "scripts" / "text_receiver.py"


def stage(text):
    print(f"[{text}]", flush=True)


class Children:
    """Every process the driver starts, each in its own process group."""

    def __init__(self):
        self.procs = []
        self.cleanups = []

    def start(self, args, **kwargs):
        proc = subprocess.Popen(args, start_new_session=True, **kwargs)
        self.procs.append(proc)
        return proc

    def stop_all(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        for cleanup in reversed(self.cleanups):
            cleanup()


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}")


def quiet(args, env):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, timeout=10, check=False)


def has_microphone(env):
    """A reachable audio server whose default source is not a speaker monitor."""
    if shutil.which("pactl") is None or quiet(["pactl", "info"], env).returncode != 0:
        return False
    default = quiet(["pactl", "get-default-source"], env).stdout.strip()
    return bool(default) and not default.endswith(".monitor")


def has_display(env):
    return bool(env.get("DISPLAY")) and quiet(["xdpyinfo"], env).returncode == 0


def start_private_server(children, kind, workdir, env, options=()):
    """A private server of the tests' fixture layer (tests/support), stopped
    with the children; its variables are added to env."""
    try:
        server = servers.PrivateServer(kind, workdir, options, env=env)
    except RuntimeError as error:
        raise RuntimeError(f"the private {kind} server did not start: {error}") from None
    children.cleanups.append(server.stop)
    env.update(server.variables)


def play_recording(children, env):
    """Plays the recording into the virtual microphone at 48 kHz stereo."""
    sox = subprocess.Popen(
        ["sox", "-q", "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1",
         str(RECORDING), "-t", "raw", "-r", "48000", "-e", "float", "-b", "32", "-c", "2", "-",
         "pad", "0.3", "1.0"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    children.procs.append(sox)
    return children.start(
        ["pacat", "--playback", "--device=speaker", "--rate=48000", "--channels=2",
         "--format=float32le", "--latency-msec=50"],
        env=env, stdin=sox.stdout, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def played(playback):
    """Waits for the recording to finish playing; says so when it could not play."""
    _, errors = playback.communicate()
    if playback.returncode != 0:
        print(f"dictate: the recording did not play: {errors.decode(errors='replace')}",
              file=sys.stderr)


def start_private_display(children, workdir, env):
    start_private_server(children, "xvfb", workdir, env, ["--size", "1024x600"])
    received = workdir / "received.txt"
    received.write_bytes(b"")
    children.start(["xterm", "-geometry", "100x20+0+0", "-fa", "Monospace", "-fs", "14", "-u8",
                    "-title", "tuvane", "-e", sys.executable, str(RECEIVER), str(received)],
                   env=dict(env, LC_ALL="C.UTF-8"), stdout=subprocess.DEVNULL,
                   stderr=(workdir / "xterm.log").open("wb"))
    try:
        wait_for(lambda: (workdir / "received.txt.ready").exists(), 60, "the text window")
    except RuntimeError:
        sys.stderr.write((workdir / "xterm.log").read_text(errors="replace"))
        raise
    return received


def stop_on(trigger, speech):
    """Writes one line to the listener once `trigger` returns, from a thread."""

    def wait_then_stop():
        trigger()
        stage("stopping")
        try:
            speech.stdin.write(b"\n")
            speech.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    threading.Thread(target=wait_then_stop, daemon=True).start()


def show_partial(text):
    """On a terminal each partial replaces the one before on the same line."""
    if sys.stdout.isatty():
        print("\r\033[K" + (text or ""), end="", flush=True)
    elif text is not None:
        print(f"partial:  {text}", flush=True)


def listen(speech, on_ready):
    """Shows the listener's lines as they come; returns its final text, or its error line."""
    for raw in speech.stdout:
        line = json.loads(raw)
        if "ready" in line:
            stage(f"listening ({line['locale']})")
            on_ready()
        elif "error" in line:
            return None, line
        elif line.get("final") is False:
            show_partial(line["text"])
        elif line.get("final") is True:
            show_partial(None)
            return line["text"], None
    return None, None


def type_text(text, env):
    """Types the text into the focused window, as the host does."""
    commands = [{"t": "mouseMove", "x": 0.3, "y": 0.2}, {"t": "text", "text": text}]
    payload = "".join(json.dumps(c, ensure_ascii=False) + "\n" for c in commands)
    subprocess.run([str(find_program("tuvane-input"))], input=payload.encode(), env=env,
                   timeout=60, check=True)


PROGRAMS = {
    "tuvane-speech": ROOT / "build" / "speech" / "tuvane-speech",
    "tuvane-input": ROOT / "build" / "input" / "tuvane-input",
}


def find_program(name):
    if not PROGRAMS[name].exists():
        raise RuntimeError(f"{name} is not built: run scripts/build.sh")
    return PROGRAMS[name]


def wait_received(received, expected, timeout=10):
    """What the text window received, once it has settled."""
    deadline = time.monotonic() + timeout
    last, since = None, time.monotonic()
    while time.monotonic() < deadline:
        now = received.read_text(encoding="utf-8", errors="replace")
        if now == expected:
            return now
        if now != last:
            last, since = now, time.monotonic()
        elif now and time.monotonic() - since > 1.0:
            return now
        time.sleep(0.05)
    return last or ""


def screenshot(env):
    target = Path(os.environ.get("TUVANE_SCREENSHOT", str(ROOT / "out" / "dictation.png")))
    if shutil.which("import") is None:
        return None  # ImageMagick comes with the test set-up, not the demo's
    target.parent.mkdir(parents=True, exist_ok=True)
    quiet(["import", "-window", "root", str(target)], env)
    return target if target.exists() else None


def run(args, children, workdir):
    env = dict(os.environ)
    embedded_mic = not has_microphone(env)
    if embedded_mic:
        stage("no microphone here: starting a private PulseAudio that plays a recording")
        start_private_server(children, "pulse", workdir, env)
    received = None
    if not has_display(env):
        stage("no display here: starting a private Xvfb with a text window")
        received = start_private_display(children, workdir, env)

    stage("loading")
    speech_args = [str(find_program("tuvane-speech"))] + ([args.locale] if args.locale else [])
    speech = children.start(speech_args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def on_ready():
        playback = play_recording(children, env) if embedded_mic else None
        if sys.stdin.isatty():
            print("press Enter to stop", flush=True)
            stop_on(sys.stdin.readline, speech)
        elif playback is not None:
            stop_on(lambda: played(playback), speech)  # unattended: stop once it has played
        else:
            stop_on(sys.stdin.readline, speech)  # unattended on a real microphone

    text, error = listen(speech, on_ready)
    status = speech.wait()
    if error is not None:
        print(f"tuvane-speech: {error['error']} ({error['code']})", file=sys.stderr)
        return status
    if text is None:
        print(f"tuvane-speech ended without a final line (status {status})", file=sys.stderr)
        return status or 1
    print(f"heard:    {text!r}")
    stage("typing")
    type_text(text, env)
    if received is None:
        return status
    got = wait_received(received, text)
    print(f"received: {got!r}")
    shot = screenshot(env)
    if shot:
        print(f"screenshot of the window: {shot}")
    return status if got == text else 3


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("locale", nargs="?", help="locale to recognise (default: the current one)")
    parser.add_argument("--speech", type=Path, help="the tuvane-speech to drive")
    parser.add_argument("--input", type=Path, help="the tuvane-input to drive")
    args = parser.parse_args()
    PROGRAMS["tuvane-speech"] = args.speech or PROGRAMS["tuvane-speech"]
    PROGRAMS["tuvane-input"] = args.input or PROGRAMS["tuvane-input"]
    children = Children()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    with tempfile.TemporaryDirectory(prefix="tuvane-") as workdir:
        try:
            return run(args, children, Path(workdir))
        except KeyboardInterrupt:
            print("\n[interrupted: stopping everything this driver started]", flush=True)
            return 130
        except RuntimeError as error:
            print(f"dictate: {error}", file=sys.stderr)
            return 2
        finally:
            children.stop_all()


if __name__ == "__main__":
    sys.exit(main())
