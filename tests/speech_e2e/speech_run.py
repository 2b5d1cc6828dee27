"""Shared pieces of the tuvane-speech end-to-end tests.

Each test starts its own private audio server from the shared fixture layer
(tests/support/pulse.sh, or pipewire.sh when TUVANE_AUDIO_SERVER is
"pipewire"), runs the built program as the host does (pipes on standard input and output, one line or end
of file to stop) and looks only at what the host sees: the lines, their order
and timing, standard error and the exit status.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SUPPORT = HERE.parent / "support"
sys.path.insert(0, str(SUPPORT))

import launch  # noqa: E402  (the shared child launcher)
import servers  # noqa: E402  (the shared fixture layer)
from word_errors import word_error_rate, words  # noqa: E402,F401  (shared with the bench)

# The audio server every test of this run starts: "pulse" (PulseAudio) or
# "pipewire" (PipeWire with WirePlumber and pipewire-pulse).
SERVER = os.environ.get("TUVANE_AUDIO_SERVER", "pulse")
SERVER_TOOLS = {"pulse": ("pulseaudio",),
                "pipewire": ("pipewire", "pipewire-pulse", "wireplumber", "dbus-daemon")}
PROGRAM = os.environ.get("TUVANE_SPEECH", "")
TESTDATA = Path("/usr/share/pocketsphinx/test/data")
# Generous: the tests must hold on a loaded two-core machine.
READY_LIMIT = 30.0
EXIT_LIMIT = 30.0
# Words come only once the recognizer process has loaded and checked the
# model (twice behind a damaged copy): under a sanitizer or beside a busy
# build that alone takes tens of seconds, and so can an end that waits for it. A run that
# works waits only as long as it needs.
RECOGNITION_LIMIT = 150.0
# After a stop the final line comes within the grace of 2.0 s; the slack is
# the main queue's turn on a loaded machine, not decoding time.
GRACE = 2.0
GRACE_SLACK = 0.5


def require_tools():
    if SERVER not in SERVER_TOOLS:
        raise RuntimeError(f"TUVANE_AUDIO_SERVER={SERVER}: pulse or pipewire")
    for tool in SERVER_TOOLS[SERVER] + ("pactl", "paplay", "sox"):
        if shutil.which(tool) is None:
            raise RuntimeError(f"{tool} is missing: run scripts/setup.sh test")
    if not (TESTDATA / "goforward.raw").exists():
        raise RuntimeError("pocketsphinx-testdata is missing: run scripts/setup.sh test")
    if not PROGRAM or not os.access(PROGRAM, os.X_OK):
        raise RuntimeError("TUVANE_SPEECH must name the built tuvane-speech")


class PrivatePulse:
    """A private audio server that speaks the PulseAudio protocol (SERVER
    says which); kind is "", "--no-mic", "--silent-mic" or, on PipeWire,
    "--no-session-manager"."""

    def __init__(self, folder, kind=""):
        self.server = servers.PrivateServer(SERVER, folder, [kind] if kind else [])
        self.folder = self.server.folder
        self.env = self.server.env

    def stop(self):
        self.server.stop()

    def pid(self):
        """The process the clients talk to."""
        return self.server.pid()

    def play(self, wav):
        """Plays into the speaker, whose monitor feeds the virtual microphone;
        returns once the whole recording was played in real time."""
        subprocess.run(["paplay", "-d", "speaker", str(wav)], env=self.env, check=True)

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env, check=True, capture_output=True,
                              text=True, timeout=30).stdout

    def remove_microphone(self):
        """What unplugging a USB microphone does: the source "mic" goes away
        while the speaker and its monitor stay."""
        for line in self.pactl("list", "short", "modules").splitlines():
            fields = line.split("\t")
            if len(fields) > 2 and "source_name=mic" in fields[2]:
                self.pactl("unload-module", fields[0])
                return
        raise AssertionError("no module holds the source mic")


def microphone_wav(folder, source, name):
    """The recording as the microphone delivers it: 48 kHz stereo."""
    wav = Path(folder) / f"{name}.wav"
    raw = ["-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1"]
    subprocess.run(["sox"] + (raw if str(source).endswith(".raw") else []) + [str(source),
                    "-r", "48000", "-c", "2", str(wav)], check=True)
    return wav


class Run(launch.Child):
    """One tuvane-speech process, its lines timestamped as they arrive."""

    def __init__(self, env, args=(), stdin=subprocess.PIPE):
        super().__init__([PROGRAM, *args], env=env, stdin=stdin)

    def wait_for_line(self, limit):
        with self.arrived:
            self.arrived.wait_for(lambda: self.lines, limit)
            return json.loads(self.lines[0][1]) if self.lines else None

    def wait_until_quiet(self, quiet=4.0, limit=90.0):
        """Waits until no line came for `quiet` seconds: the decoder has caught
        up with the audio, however slow a loaded machine makes it."""
        deadline = time.monotonic() + limit
        with self.arrived:
            while time.monotonic() < deadline:
                count = len(self.lines)
                self.arrived.wait(quiet)
                if len(self.lines) == count:
                    return

    def stop(self):
        """What the host does to stop: one line on standard input."""
        self.stopped = time.monotonic() - self.started
        self.process.stdin.write(b"\n")
        self.process.stdin.flush()

    def finish(self, limit=EXIT_LIMIT):
        status = self.process.wait(limit)
        time.sleep(0.1)  # let the readers take the last bytes
        return status

    def events(self):
        return [json.loads(raw) for _, raw in self.lines]


def librivox_clips():
    """(wav, reference) for each clip of pocketsphinx-testdata's librivox set."""
    folder = TESTDATA / "librivox"
    clips = []
    for line in (folder / "transcription").read_text().splitlines():
        text, _, name = line.rpartition(" (")
        reference = text.replace("<s>", "").replace("</s>", "").strip()
        clips.append((folder / (name.rstrip(")") + ".wav"), reference))
    return clips


class PulseTestCase(unittest.TestCase):
    """Gives each test a scratch folder; start_pulse ties a server to the test."""

    @classmethod
    def setUpClass(cls):
        require_tools()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="speech-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def start_pulse(self, kind=""):
        pulse = PrivatePulse(self.folder, kind)
        self.addCleanup(pulse.stop)
        return pulse

    def start_run(self, env, args=(), stdin=subprocess.PIPE):
        run = Run(env, args, stdin)
        self.addCleanup(run.close)
        return run

    def assert_only_error(self, run, code):
        """Exactly one error line with the code, nothing else, exit status 1."""
        self.assertEqual(run.finish(), 1)
        events = run.events()
        self.assertEqual(len(events), 1, events)
        self.assertEqual(events[0]["code"], code)
        self.assertEqual(run.stderr, b"")
        return events[0]["error"]

    def stop_in_mid_speech(self, env, speaker_env, repeats=1):
        """Plays pocketsphinx-testdata's librivox clips back to back, `repeats`
        times, stops some seconds after the first words, and checks what the
        host sees: exit status 0, a final line that holds words, within the
        grace of the stop. Returns the final text and how long it took."""
        clips = [str(microphone_wav(self.folder, wav, f"part{i}"))
                 for i, (wav, _) in enumerate(librivox_clips())]
        reading = Path(self.folder) / "reading.wav"
        subprocess.run(["sox", *clips * repeats, str(reading)], check=True)
        run = self.start_run(env, ("en-US",))
        self.assertEqual(run.wait_for_line(READY_LIMIT)["ready"], True)
        player = subprocess.Popen(["paplay", "-d", "speaker", str(reading)], env=speaker_env)
        self.addCleanup(lambda: player.poll() is None and player.kill())
        # Words are coming, and some seconds of speech later the host stops.
        run.wait_for(lambda: any(json.loads(raw).get("text") for _, raw in run.lines[1:]),
                     RECOGNITION_LIMIT)
        time.sleep(4.0)
        self.assertIsNone(player.poll(), "the reading ended before the stop")
        run.stop()
        self.assertEqual(run.finish(), 0)
        final = run.events()[-1]
        self.assertIs(final["final"], True)
        self.assertTrue(final["text"], "the words heard before the stop were lost")
        ended = run.lines[-1][0] - run.stopped
        self.assertLessEqual(ended, GRACE + GRACE_SLACK)
        return final["text"], ended
