"""Chromium as a text receiver: Debian's `chromium` showing
chromium_receiver.html from a loopback HTTP server of ours. The page long
polls the server for commands and posts its textarea's value and its key
log (every keydown's `key` and `code`) back, so what arrived is read from
the page itself.

On X11 it runs with `--ozone-platform=x11`, on every Wayland desktop as a
native Wayland client (`--ozone-platform=wayland`), in a fresh profile.
"""
import http.server
import json
import queue
import re
import shutil
import subprocess
import sys
import threading
import time

import receivers

PAGE = (receivers.HERE / "chromium_receiver.html").read_bytes()
# The web's names (https://www.w3.org/TR/uievents-key/ and uievents-code)
# of function, navigation, editing, keypad, system and browser keys: a key
# read as one of these does what that key does, whatever it was meant to type.
# Keys without such a name (characters, "Lang5", "IntlRo", "Process", "") type.
SPECIAL = re.compile(
    r"^(F[0-9]+|Arrow(Up|Down|Left|Right)|Home|End|PageUp|PageDown|Backspace|Delete|Insert"
    r"|Enter|Tab|Escape|CapsLock|NumLock|ScrollLock|PrintScreen|Pause|ContextMenu|Help|Fn|FnLock"
    r"|Undo|Redo|Copy|Cut|Paste|Find|Again|Props|Select|Open|Power|Sleep|WakeUp|Eject"
    r"|(Browser|Audio|Media|Launch|Volume)[A-Za-z0-9]*)$")
MODIFIERS = (("Shift", "Shift"), ("Control", "Control"), ("AltGraph", "AltGraph"),
             ("Alt", "Alt"), ("Meta", "Meta"), ("OS", "Meta"), ("Super", "Meta"),
             ("Numpad", "Numpad"))
START_LIMIT = 60.0
# Switches that keep a fresh profile quiet and start-up short: no first-run
# pages, no network services, no GPU process, no sandbox (the receiver runs
# in a container, as root on X11).
SWITCHES = ("--no-first-run", "--no-default-browser-check", "--disable-gpu",
            "--no-sandbox", "--disable-dev-shm-usage", "--disable-extensions",
            "--disable-sync", "--disable-background-networking", "--disable-component-update",
            "--disable-default-apps", "--disable-features=Translate,MediaRouter,OptimizationHints",
            "--password-store=basic", "--window-position=0,0", "--window-size=1280,800")


class PageServer(http.server.ThreadingHTTPServer):
    """The loopback server the page talks to: commands go out on /command
    (an "idle" after 10 s without one, so the page asks again), states come
    back on /report, and /hello counts the page's loads."""

    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), PageHandler)
        self.commands, self.reports = queue.Queue(), queue.Queue()
        self.loads = 0
        self.loaded = threading.Event()
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def handle_error(self, request, client_address):
        """A page gone (Chromium stopped mid-poll) is no error of ours."""
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)

    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}/"


class PageHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 (the name http.server calls)
        if self.path == "/":
            self.reply(PAGE, "text/html; charset=utf-8")
        elif self.path == "/command":
            try:
                command = self.server.commands.get(timeout=10)
            except queue.Empty:
                command = "idle"
            self.reply(command.encode(), "text/plain")
        else:
            self.send_error(404)

    def do_POST(self):  # noqa: N802
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path == "/hello":
            self.server.loads += 1
            self.server.loaded.set()
        elif self.path == "/report":
            self.server.reports.put(json.loads(body))
        self.reply(b"", "text/plain")

    def reply(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *_):
        pass


def web_role(name):
    """The special key a web key or code name stands for, or None."""
    if SPECIAL.match(name):
        return name
    return next((role for prefix, role in MODIFIERS if name.startswith(prefix)), None)


class ChromiumReceiver(receivers.Receiver):
    name = "chromium"

    def __init__(self, desktop, folder):
        self.folder = desktop.folder(folder, "chromium")
        self.log_path = self.folder.parent / "chromium.log"
        self.server = PageServer()
        platform = "wayland" if desktop.wayland else "x11"
        env = dict(desktop.env, HOME=str(self.folder))
        argv = ["chromium", f"--ozone-platform={platform}",
                f"--user-data-dir={self.folder / 'profile'}", *SWITCHES,
                f"--app={self.server.url()}"]
        if shutil.which("chromium") is None:
            raise receivers.ReceiverError("chromium is missing: run scripts/setup.sh test")
        self.process = receivers.popen(desktop, argv, env, self.log_path,
                                       stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL)
        self._wait_loaded()

    def _wait_loaded(self):
        deadline = time.monotonic() + START_LIMIT
        while not self.server.loaded.wait(0.2):
            if self.process.poll() is not None or time.monotonic() > deadline:
                status = self.process.poll()
                self.stop()
                raise receivers.ReceiverError(
                    f"chromium did not load the page (exit {status}){self.log_tail()}")

    def loads(self):
        """How often the page was loaded: 1 unless something reloaded it."""
        return self.server.loads

    def _ask(self, command):
        self.server.commands.put(command)
        try:
            return self.server.reports.get(timeout=10)
        except queue.Empty:
            raise receivers.ReceiverError(f"the page did not answer {command!r}"
                                          f"{self.log_tail()}") from None

    def roles(self, key):
        return {role for role in map(web_role, key) if role}

    def log_tail(self):
        return receivers.log_tail(self.log_path)

    def stop(self):
        receivers.end(self.process)
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.folder, ignore_errors=True)
