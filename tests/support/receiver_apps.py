"""The receivers by name, and the one way to start them (`start`): Chromium
(chromium_receiver.py), the GTK and Qt text fields (gtk_receiver.py,
qt_receiver.py, which answer on their standard streams) and the terminals,
foot and xterm running `cat >> FILE`, as the older suites use them.

`ON` says on which desktop kinds each receiver runs.
"""
import json
import os
import queue
import re
import shutil
import subprocess
import threading
from pathlib import Path

import receivers
from chromium_receiver import ChromiumReceiver

GTK_ROLES = {"BackSpace": "Backspace", "Tab": "Tab", "ISO_Left_Tab": "Tab", "Return": "Enter",
             "KP_Enter": "Enter", "Escape": "Escape", "Delete": "Delete", "Insert": "Insert",
             "Home": "Home", "End": "End", "Page_Up": "PageUp", "Prior": "PageUp",
             "Page_Down": "PageDown", "Next": "PageDown", "Left": "ArrowLeft",
             "Right": "ArrowRight", "Up": "ArrowUp", "Down": "ArrowDown", "Shift_L": "Shift",
             "Shift_R": "Shift", "Control_L": "Control", "Control_R": "Control", "Alt_L": "Alt",
             "Alt_R": "Alt", "Meta_L": "Meta", "Meta_R": "Meta", "Super_L": "Meta",
             "Super_R": "Meta", "ISO_Level3_Shift": "AltGraph", "Caps_Lock": "CapsLock",
             "Num_Lock": "NumLock", "Menu": "ContextMenu"}
QT_ROLES = {"Key_Backspace": "Backspace", "Key_Tab": "Tab", "Key_Backtab": "Tab",
            "Key_Return": "Enter", "Key_Enter": "Enter", "Key_Escape": "Escape",
            "Key_Delete": "Delete", "Key_Insert": "Insert", "Key_Home": "Home", "Key_End": "End",
            "Key_PageUp": "PageUp", "Key_PageDown": "PageDown", "Key_Left": "ArrowLeft",
            "Key_Right": "ArrowRight", "Key_Up": "ArrowUp", "Key_Down": "ArrowDown",
            "Key_Shift": "Shift", "Key_Control": "Control", "Key_Alt": "Alt", "Key_Meta": "Meta",
            "Key_Super_L": "Meta", "Key_Super_R": "Meta", "Key_AltGr": "AltGraph",
            "Key_CapsLock": "CapsLock", "Key_NumLock": "NumLock", "Key_Menu": "ContextMenu"}
FUNCTION_KEY = re.compile(r"^(?:Key_)?(F[0-9]+)$")


class ToolkitReceiver(receivers.Receiver):
    """A text field of ours in a GTK or Qt window, asked over its standard
    streams (see gtk_receiver.py)."""

    def __init__(self, desktop, folder, script, env):
        self.log_path = Path(folder) / f"{self.name}.log"
        self.home = desktop.folder(folder, f"{self.name}-home")
        env = dict(desktop.env, HOME=str(self.home), **env)
        self.process = receivers.popen(desktop, [receivers.SYSTEM_PYTHON,
                                                 str(receivers.HERE / script)],
                                       env, self.log_path, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True, encoding="utf-8")
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def _ask(self, command):
        try:
            self.process.stdin.write(command + "\n")
            self.process.stdin.flush()
            line = self.lines.get(timeout=10)
        except (BrokenPipeError, queue.Empty):
            line = None
        if line is None:
            raise receivers.ReceiverError(f"{self.name} did not answer {command!r} "
                                          f"(exit {self.process.poll()}){self.log_tail()}")
        return json.loads(line)

    def log_tail(self):
        return receivers.log_tail(self.log_path)

    def stop(self):
        if self.process.stdin:
            try:
                self.process.stdin.close()
            except BrokenPipeError:
                pass
        receivers.end(self.process)
        shutil.rmtree(self.home, ignore_errors=True)


class GtkReceiver(ToolkitReceiver):
    name = "gtk"

    def __init__(self, desktop, folder):
        backend = "wayland" if desktop.wayland else "x11"
        super().__init__(desktop, folder, "gtk_receiver.py", {"GDK_BACKEND": backend})

    def roles(self, key):
        found = FUNCTION_KEY.match(key)
        if found:
            return {found.group(1)}
        if key.startswith("KP_") and key != "KP_Enter":
            return {"Numpad"}
        return {GTK_ROLES[key]} if key in GTK_ROLES else set()


class QtReceiver(ToolkitReceiver):
    name = "qt"

    def __init__(self, desktop, folder):
        platform = "wayland" if desktop.wayland else "xcb"
        super().__init__(desktop, folder, "qt_receiver.py", {"QT_QPA_PLATFORM": platform})

    def roles(self, key):
        name, _, keypad = key.partition("+")
        found = {"Numpad"} if keypad else set()
        function = FUNCTION_KEY.match(name)
        if function:
            found.add(function.group(1))
        elif name in QT_ROLES:
            found.add(QT_ROLES[name])
        return found


class TerminalReceiver(receivers.Receiver):
    """A terminal whose shell is `cat >> FILE`: the file holds what a user
    would have seen typed, line by line (the terminal's line discipline
    hands `cat` whole lines). No key log: a terminal tells none."""

    key_log = False

    def __init__(self, desktop, folder, argv, env=None):
        self.folder = desktop.folder(folder, self.name)
        self.file = self.folder / "typed.txt"
        self.log_path = Path(folder) / f"{self.name}.log"
        shell = f"exec cat >> '{self.file}'"
        env = dict(desktop.env, HOME=str(self.folder), LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   **(env or {}))
        self.process = receivers.popen(desktop, [*argv, "sh", "-c", shell], env, self.log_path,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    def _ask(self, command):
        if self.process.poll() is not None:
            raise receivers.ReceiverError(f"{self.name} exited ({self.process.poll()})"
                                          f"{self.log_tail()}")
        if command == "clear" and self.file.exists():
            self.file.write_bytes(b"")
        value = self.file.read_bytes().decode("utf-8", "replace") if self.file.exists() else ""
        # Its shell has started; whether the window has the focus only
        # typing shows (the suites type until a first line arrives).
        return {"value": value, "keys": None, "focused": self.file.exists()}

    def log_tail(self):
        try:
            return ":\n" + self.log_path.read_text(errors="replace")[-2000:]
        except OSError:
            return ""

    def stop(self):
        receivers.end(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)


class FootReceiver(TerminalReceiver):
    name = "foot"

    def __init__(self, desktop, folder):
        # KWin's virtual output reports its physical size as -1 mm, which
        # foot 1.13 cannot handle; the KDE suites' shim passes 0 mm (unknown).
        shim = os.environ.get("OUTPUT_SIZE_SHIM", "")
        env = {"LD_PRELOAD": shim} if desktop.kind == "kde" and shim else {}
        if desktop.kind == "kde" and not shim:
            raise receivers.ReceiverError("foot on KWin needs OUTPUT_SIZE_SHIM (a built file)")
        super().__init__(desktop, folder, ["foot"], env)


class XtermReceiver(TerminalReceiver):
    name = "xterm"

    def __init__(self, desktop, folder):
        super().__init__(desktop, folder, ["xterm", "-geometry", "160x50+0+0", "-u8", "-e"])


RECEIVERS = {"chromium": ChromiumReceiver, "gtk": GtkReceiver, "qt": QtReceiver,
             "foot": FootReceiver, "xterm": XtermReceiver}
PROGRAMS = {"chromium": "chromium", "gtk": receivers.SYSTEM_PYTHON,
            "qt": receivers.SYSTEM_PYTHON, "foot": "foot", "xterm": "xterm"}
ON = {"chromium": receivers.KINDS, "gtk": receivers.KINDS, "qt": receivers.KINDS,
      "foot": receivers.WAYLAND_KINDS, "xterm": ("x11",)}


def start(name, desktop, folder):
    """Starts the receiver called `name` on `desktop`, its files in `folder`,
    and returns it once its text field is the focus of its window."""
    if name not in RECEIVERS:
        raise ValueError(f"unknown receiver {name}")
    if shutil.which(PROGRAMS[name]) is None:
        raise receivers.ReceiverError(f"{PROGRAMS[name]} is missing: run scripts/setup.sh test")
    receiver = RECEIVERS[name](desktop, folder)
    try:
        receiver.wait_ready()
    except BaseException:
        receiver.stop()
        raise
    return receiver
