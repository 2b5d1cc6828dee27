"""Shared pieces of the fault, privacy and resource tests.

The tests drive the built programs as the host does: bytes on standard input,
standard output and error read back, the exit status waited for. The
injector runs against a private Xvfb display of the test's own, the listener
against the private PulseAudio server of tests/speech_e2e/.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "speech_e2e"))
sys.path.insert(0, str(HERE.parent / "support"))

import launch  # noqa: E402  (the shared child launcher)
import servers  # noqa: E402  (the shared fixture layer)
import speech_run  # noqa: E402  (the private PulseAudio fixture)
import whisper_models  # noqa: E402  (where the speech tests find their models)

INPUT = os.environ.get("TUVANE_INPUT", "")
INPUT_RECORDING = os.environ.get("TUVANE_INPUT_RECORDING_PROGRAM", "")
SPEECH = speech_run.PROGRAM


def require(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise RuntimeError(f"{tool} is missing: run scripts/setup.sh test")


def require_program(path, variable):
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError(f"{variable} must name a built program")


class Outcome:
    """What the host saw of one run."""

    def __init__(self):
        self.status = None  # exit status, or -signal
        self.out = b""
        self.err = b""
        self.seconds = 0.0
        self.max_rss_mb = 0.0
        self.input_refused = False  # the program stopped reading early


def run_program(argv, data, env=None, timeout=120.0):
    """Runs argv with `data` on standard input (closed at its end) and waits
    at most `timeout` seconds; the program is killed after that."""
    outcome = Outcome()
    child = launch.Child(argv, env=env)
    child.feed(data)
    outcome.status = child.wait(timeout)
    outcome.seconds = time.monotonic() - child.started
    outcome.max_rss_mb = child.max_rss_mb
    outcome.out = child.output()
    outcome.err = child.stderr
    outcome.input_refused = child.input_refused
    child.close()
    return outcome


class PrivateXvfb:
    """An Xvfb display of the test's own, 1280x800, which a test may kill."""

    WIDTH, HEIGHT = 1280, 800

    def __init__(self, folder):
        require("Xvfb", "xdotool")
        self.server = servers.PrivateServer("xvfb", tempfile.mkdtemp(prefix="xvfb-", dir=folder),
                                            ["--size", f"{self.WIDTH}x{self.HEIGHT}"])
        self.display = self.server.variables["DISPLAY"]
        self.env = self.server.env

    def pointer(self):
        """The pointer's position on the display, as an X client sees it."""
        out = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env,
                             capture_output=True, text=True, check=True, timeout=30).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"])

    def kill(self):
        self.server.stop()


class FaultTestCase(unittest.TestCase):
    """Gives each test a scratch folder and stops what the test started."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="faults-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def start_xvfb(self):
        xvfb = PrivateXvfb(self.folder)
        self.addCleanup(xvfb.kill)
        return xvfb

    def figure(self, text):
        """A measured figure, printed for the CI log and the notes."""
        print(f"FIGURE {self.id().rsplit('.', 1)[-1]}: {text}", flush=True)


def wait_until(condition, limit, step=0.02):
    """Polls until condition() is true; returns the seconds it took, or None."""
    started = time.monotonic()
    while time.monotonic() - started < limit:
        if condition():
            return time.monotonic() - started
        time.sleep(step)
    return None


class HostedRun(speech_run.Run):
    """speech_run.Run for any command line that ends up running the listener
    (under strace or valgrind, say)."""

    def __init__(self, argv, env):
        saved = speech_run.PROGRAM
        speech_run.PROGRAM = argv[0]
        try:
            super().__init__(env, argv[1:])
        finally:
            speech_run.PROGRAM = saved


def source_outputs(pulse):
    """How many clients record from the private server right now (the
    server's own remapping stream, which feeds the virtual microphone, is no
    client)."""
    out = subprocess.run(["pactl", "list", "short", "source-outputs"], env=pulse.env,
                         capture_output=True, text=True, check=True, timeout=30).stdout
    return sum("protocol-native" in line for line in out.splitlines())


def pulse_server(case, name):
    """A private PulseAudio server in its own subfolder, stopped at the end of
    the test (several may run in one test)."""
    pulse = speech_run.PrivatePulse(Path(case.folder) / name)
    case.addCleanup(pulse.stop)
    # The speech tests dictate with PocketSphinx unless they add a Whisper
    # model (whisper_models.model_env): none of the machine's is found.
    pulse.env.update(whisper_models.model_env(Path(case.folder) / name / "no-models"))
    return pulse


def server_pid(pulse):
    return int((pulse.folder / "pid").read_text())


def kill_quietly(pid, sig=signal.SIGKILL):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass
