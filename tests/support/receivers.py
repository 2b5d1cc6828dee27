"""Real applications as text receivers, for tests and benchmarks: Chromium,
a GTK text view, a Qt text edit, foot and xterm, each started one way on a
private display server of this layer (xvfb, sway, mutter, kwin).

Every receiver reports what arrived from the application itself, never from
a screenshot: its text, and where the toolkit tells it the key log (the name
each key was read as). `roles()` puts a toolkit's key names into one
vocabulary (the web's key names: "Backspace", "ArrowLeft", "F7", "Control",
"Numpad"), none for a key read as a character, so a test can say which
function, navigation or editing keys it expected.

    desktop = Desktop("wlroots", sway.env)
    receiver = receiver_apps.start("chromium", desktop, folder)
    receiver.clear(); ...type...; receiver.wait_for_value(expected)
"""
import os
import shutil
import subprocess
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
KINDS = ("x11", "wlroots", "gnome", "kde")
WAYLAND_KINDS = KINDS[1:]
# Debian's interpreter, which has the GTK and Qt bindings (python3-gi,
# python3-pyqt5) whatever python3 is first on PATH.
SYSTEM_PYTHON = "/usr/bin/python3"


class ReceiverError(RuntimeError):
    """A receiver that did not start or stopped answering, with the reason."""


class Desktop:
    """One private display server as its clients see it: the kind ("x11",
    "wlroots", "gnome", "kde") and the environment the fixture printed. On
    sway the clients run as sway's unprivileged user (TUVANE_RUN_AS) and
    write under TUVANE_RUN_DIR."""

    def __init__(self, kind, env):
        if kind not in KINDS:
            raise ValueError(f"unknown desktop kind {kind}")
        self.kind = kind
        self.wayland = kind in WAYLAND_KINDS
        drop = "DISPLAY" if self.wayland else "WAYLAND_DISPLAY"
        self.env = {name: value for name, value in env.items() if name != drop}
        # The fixture prints the prefix quoted, for a shell.
        self.prefix = env.get("TUVANE_RUN_AS", "").strip("'\"").split()
        self.run_dir = env.get("TUVANE_RUN_DIR")

    def folder(self, parent, name):
        """A fresh folder the desktop's clients may write to: under the run
        folder on sway (its user cannot reach root's), else under `parent`."""
        base = Path(self.run_dir) if self.run_dir else Path(parent)
        folder = base / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        if self.run_dir:
            stat = os.stat(self.run_dir)
            os.chown(folder, stat.st_uid, stat.st_gid)
        return folder


class Receiver:
    """What every receiver offers. Subclasses answer `_ask(command)` with a
    state: {"value": text, "keys": [names] or None, "focused": bool}."""

    name = "receiver"
    key_log = True  # whether the application tells which keys arrived

    def report(self):
        return self._ask("report")

    def clear(self):
        state = self._ask("clear")
        if state["value"]:
            raise ReceiverError(f"{self.name} kept {state['value']!r} after clearing")

    def wait_ready(self, limit=60.0):
        """Waits until the text field is the focus of its window (whether
        the window has the keyboard, only typing shows)."""
        deadline = time.monotonic() + limit
        while not self.report()["focused"]:
            if time.monotonic() > deadline:
                raise ReceiverError(f"{self.name} text field never took the focus{self.log_tail()}")
            time.sleep(0.1)

    def wait_for_value(self, expected, limit=30.0, settle=0.3):
        """The state once the value equals `expected` (or `expected(value)`
        holds, for a callable) and nothing more has
        arrived for `settle` seconds (a text passes through its prefixes, and
        a Backspace's "abc" through "abcd"), or the last state when that does
        not happen in `limit` seconds or nothing changes for a third of it."""
        done = expected if callable(expected) else expected.__eq__
        deadline = time.monotonic() + limit
        changed, last = time.monotonic(), None
        while True:
            state = self.report()
            now = time.monotonic()
            if last is None or (state["value"], state["keys"]) != (last["value"], last["keys"]):
                changed, last = now, state
            elif done(state["value"]) and now - changed >= settle:
                return state
            if now > deadline or now - changed > limit / 3:
                return state
            time.sleep(0.05)

    def roles(self, key):
        """The web names of the function, navigation, editing or modifier
        key that `key` (an entry of the key log) was read as: an empty set
        for a key read as a character."""
        raise NotImplementedError

    def log_tail(self):
        return ""

    def stop(self):
        raise NotImplementedError


def popen(desktop, argv, env, log_path, **options):
    """Starts one application of a receiver on `desktop`, as its user."""
    log = open(log_path, "wb")
    try:
        return subprocess.Popen([*desktop.prefix, *argv], env=env, stderr=log,
                                start_new_session=True, **options)
    finally:
        log.close()


def end(process, limit=10.0):
    """Ends an application's whole process group: asked, then killed."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, 15)
            process.wait(limit)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(process.pid, 9)
            except ProcessLookupError:
                pass
            process.wait()


def log_tail(path):
    """The last lines of a receiver's log, for an error message: ":" and the
    lines, or nothing when the log is empty or unreadable."""
    try:
        lines = path.read_text(errors="replace").splitlines()
    except OSError:
        return ""
    return ":\n" + "\n".join(lines[-15:]) if lines else ""
