"""Pieces of the KDE end-to-end tests: a private headless KWin (through the
shared fixture layer, tests/support/kwin.sh), the probe window, a foot
terminal whose shell is `cat >> FILE`, and runs of the built tuvane-input as
the host makes them.

Paths of the built programs come from the environment that CTest sets:
TUVANE_INPUT, WAYLAND_PROBE, KDE_CAPSLOCK, OUTPUT_SIZE_SHIM, TUVANE_BUILD_DIR.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))

import launch  # noqa: E402  (the shared fixture layer: programs under test,
import servers  # noqa: E402   and private servers)

INPUT = os.environ.get("TUVANE_INPUT", "")
PROBE = os.environ.get("WAYLAND_PROBE", "")
BUILD_DIR = os.environ.get("TUVANE_BUILD_DIR", "")
CAPSLOCK = os.environ.get("KDE_CAPSLOCK", "")
SHIM = os.environ.get("OUTPUT_SIZE_SHIM", "")


def require():
    for tool in ("kwin_wayland", "dbus-daemon", "foot"):
        if shutil.which(tool) is None:
            raise RuntimeError(f"{tool} is missing: run scripts/setup.sh test")
    for path, name in ((INPUT, "TUVANE_INPUT"), (PROBE, "WAYLAND_PROBE"),
                       (SHIM, "OUTPUT_SIZE_SHIM"), (CAPSLOCK, "KDE_CAPSLOCK")):
        if not path or not os.path.exists(path):
            raise RuntimeError(f"{name} must name a built file")


def start_kwin(folder, layout="us", grant=(INPUT, CAPSLOCK), data_dirs=()):
    """A headless KWin whose fake input is granted to the programs in
    `grant` through .desktop files the fixture installs, and to those named
    by .desktop files under `data_dirs`."""
    options = ["--layout", layout]
    for program in grant:
        options += ["--grant", program]
    for data_dir in data_dirs:
        options += ["--data-dir", str(data_dir)]
    # Without DISPLAY the program cannot fall back to X11 (XWayland): what
    # the tests see comes from the KDE backend or from nothing.
    env = {name: value for name, value in os.environ.items() if name != "DISPLAY"}
    return servers.PrivateServer("kwin", folder=folder, options=options, env=env)


class Run:
    """What the host saw of one run of tuvane-input."""

    def __init__(self, status, out, err, seconds):
        self.status, self.out, self.err, self.seconds = status, out, err, seconds


def run_input(env, lines, program=None, timeout=120):
    """Runs tuvane-input with one JSON command per line on standard input."""
    data = "".join(line + "\n" for line in lines).encode()
    child = launch.Child([program or INPUT], env=env)
    try:
        child.feed(data)
        status = child.wait(timeout)
        return Run(status, child.output(), child.stderr, time.monotonic() - child.started)
    finally:
        child.close()


class Probe:
    """The probe window, fullscreen on the only output. Its lines (see
    tests/input_e2e/wayland_probe.cc) are collected by a reader thread; key
    lines without their keysym ("key CODE STATE MODS"), as these suites check
    codes and modifiers alone."""

    def __init__(self, env):
        # Nothing here waits on marks: the probe's standard input stays closed.
        self.process = subprocess.Popen([PROBE], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env, text=True)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        if not self.wait_for(lambda line: line.startswith("ready")):
            raise RuntimeError("probe window did not appear")

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                fields = line.split()
                if fields[:1] == ["key"]:
                    del fields[3:4]
                self.lines.append(" ".join(fields))
                self.changed.notify_all()

    def clear(self):
        with self.changed:
            self.lines.clear()

    def wait_for(self, matches, timeout=10.0):
        """True once a line satisfying `matches` has arrived."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while not any(matches(line) for line in self.lines):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.changed.wait(left)
            return True

    def settle(self, quiet=0.5, timeout=10.0):
        """Waits until no line has arrived for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        count = -1
        while time.monotonic() < deadline:
            with self.changed:
                if len(self.lines) == count:
                    return
                count = len(self.lines)
            time.sleep(quiet)

    def of(self, kind):
        with self.changed:
            return [line for line in self.lines if line.split(" ", 1)[0] == kind]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Terminal:
    """foot running `cat >> FILE`: what arrives in FILE is what a user's
    terminal would have shown. The preloaded shim makes KWin's virtual
    output's physical size read as unknown (0 mm) instead of -1 mm, which
    foot 1.13 cannot handle."""

    def __init__(self, env, folder):
        self.file = Path(folder) / "typed.txt"
        terminal_env = dict(env, LD_PRELOAD=SHIM, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.log = open(Path(folder) / "foot.log", "wb")
        self.process = subprocess.Popen(
            ["foot", "sh", "-c", f"exec cat >> '{self.file}'"],
            stdout=self.log, stderr=subprocess.STDOUT, env=terminal_env)
        deadline = time.monotonic() + 20
        while not self.file.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"foot did not start (exit {self.process.poll()})")
            time.sleep(0.1)
        time.sleep(0.5)  # the window is mapped and focused just after its shell starts

    def text(self):
        return self.file.read_bytes().decode("utf-8", errors="replace")

    def wait_for_lines(self, count, timeout=30.0):
        """The file's text once it holds `count` lines (or at the timeout)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.text()
            if text.count("\n") >= count:
                time.sleep(0.3)  # anything typed beyond the expected lines shows too
                return self.text()
            time.sleep(0.1)
        return self.text()

    def clear(self):
        self.file.write_bytes(b"")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def caps_lock(env, action):
    """Runs the Caps Lock tool ("toggle" or "state"); returns its output."""
    done = subprocess.run([CAPSLOCK, action], capture_output=True, text=True, env=env,
                          check=True, timeout=30)
    return done.stdout.strip()


def scratch_folder():
    return tempfile.mkdtemp(prefix="tuvane-kde-")
