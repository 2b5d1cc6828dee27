"""The bench's microphone: a private audio server (PulseAudio or PipeWire,
from tests/support) whose default source "mic" is a pipe source that this
module feeds in real time, 10 ms at a time, and one dictation of
tuvane-speech through it.

Between recordings the microphone carries a noise floor of +-2/32768, as a
real one does, never digital silence and never a gap. While nobody records,
neither server reads the pipe, and a real microphone keeps nothing for
nobody: the floor is only written while less than FLOOR_QUEUE is waiting in
the pipe. Otherwise the pipe fills with 320 ms of floor that the next
recording hears first, and PipeWire's pipe source, which reads at the
graph's rate, keeps that as a delay for the whole recording. The rig's own
delay (from writing a sound to a client that started on an idle microphone
hearing it) is measured with parec and reported beside the figures, never
subtracted.
"""
import fcntl
import json
import os
import struct
import subprocess
import sys
import termios
import threading
import time
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "support"))
import launch  # noqa: E402
import servers  # noqa: E402

MIC_RATE = 48000       # what a USB or built-in microphone delivers: 48 kHz stereo
CHUNK_SECONDS = 0.01
CHUNK = int(MIC_RATE * CHUNK_SECONDS)
FLOOR = 2
FLOOR_QUEUE = 2 * CHUNK * 4  # bytes: two 10 ms chunks of 16-bit stereo


def to_microphone(raw16k):
    """16 kHz mono raw file -> 48 kHz stereo s16le frames (numpy, shape (n, 2)),
    through sox's rate conversion (its default, high quality)."""
    done = subprocess.run(["sox", "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c",
                           "1", str(raw16k), "-t", "raw", "-r", str(MIC_RATE), "-e", "signed",
                           "-b", "16", "-c", "2", "-"], capture_output=True, check=True)
    return np.frombuffer(done.stdout, dtype="<i2").reshape(-1, 2)


class Clip:
    """A recording queued on the microphone; `written` holds the monotonic
    time at which each of its 10 ms chunks went into the pipe."""

    def __init__(self, frames):
        self.frames = frames
        self.written = []
        self.done = threading.Event()

    def time_of(self, seconds):
        """When the chunk holding this moment of the recording was written."""
        index = min(int(seconds / CHUNK_SECONDS), len(self.written) - 1)
        return self.written[index]


class Microphone:
    """Feeds DIR/mic.fifo of a server started with --pipe-mic. speed > 1
    writes recordings faster than real time (the noise floor between them
    stays real time)."""

    def __init__(self, fifo, speed=1.0):
        self.fd = os.open(fifo, os.O_WRONLY)
        self.speed = speed
        self.queue = []
        self.lock = threading.Lock()
        self.running = True
        self.rng = np.random.default_rng(7)
        self.thread = threading.Thread(target=self._feed, daemon=True)
        self.thread.start()

    def play(self, frames):
        clip = Clip(frames)
        with self.lock:
            self.queue.append(clip)
        return clip

    def close(self):
        self.running = False
        self.thread.join(5)
        os.close(self.fd)

    def _floor(self):
        return self.rng.integers(-FLOOR, FLOOR + 1, (CHUNK, 2)).astype("<i2")

    def _queued(self):
        """Bytes written into the pipe that the server has not read yet."""
        return struct.unpack("i", fcntl.ioctl(self.fd, termios.FIONREAD, b"\0" * 4))[0]

    def _feed(self):
        due = time.monotonic()
        clip, position = None, 0
        while self.running:
            if clip is None:
                with self.lock:
                    clip = self.queue.pop(0) if self.queue else None
                position = 0
            if clip is not None:
                chunk = clip.frames[position:position + CHUNK]
                if len(chunk) < CHUNK:
                    chunk = np.concatenate([chunk, self._floor()[len(chunk):]])
                step = CHUNK_SECONDS / self.speed
            else:
                chunk, step = self._floor(), CHUNK_SECONDS
            now = time.monotonic()
            if due > now:
                time.sleep(due - now)
            if clip is None and self._queued() >= FLOOR_QUEUE:
                due += step  # nobody is recording: this stretch of floor is not kept
                continue
            data = np.ascontiguousarray(chunk).tobytes()
            stamp = time.monotonic()
            try:
                os.write(self.fd, data)
            except BrokenPipeError:
                # The server went away under a write still blocked when the
                # rig stopped; while the rig runs that is a failure.
                if self.running:
                    raise
                return
            due += step
            if time.monotonic() - due > 0.5:  # fell far behind (a stalled machine): resync
                due = time.monotonic()
            if clip is not None:
                clip.written.append(stamp)
                position += CHUNK
                if position >= len(clip.frames):
                    clip.done.set()
                    clip = None


class Rig:
    """A private server with a fed microphone."""

    def __init__(self, kind, folder, speed=1.0):
        self.kind = kind
        self.server = servers.PrivateServer(kind, folder, ["--pipe-mic"])
        self.env = self.server.env
        self.microphone = Microphone(self.server.folder / "mic.fifo", speed)

    def stop(self):
        self.microphone.close()
        self.server.stop()

    def delay(self, clicks=20):
        """Seconds from writing a click to parec (10 ms fragments) reading it."""
        # The microphone has been idle until now, as it is when a dictation
        # starts: any floor it kept for nobody would show in the clicks.
        time.sleep(1.0)
        parec = subprocess.Popen(["parec", "-d", "mic", "--raw", "--format=s16le",
                                  f"--rate={MIC_RATE}", "--channels=2", "--latency-msec=10"],
                                 env=self.env, stdout=subprocess.PIPE)
        heard = []
        stop = threading.Event()
        recording = threading.Event()

        def listen():
            while not stop.is_set():
                data = os.read(parec.stdout.fileno(), 4096)
                if not data:
                    return
                recording.set()
                if np.abs(np.frombuffer(data[:len(data) // 2 * 2], "<i2")).max() > 10000:
                    heard.append(time.monotonic())
        reader = threading.Thread(target=listen, daemon=True)
        reader.start()
        recording.wait(5)  # parec's own start is not the rig's delay
        delays = []
        for _ in range(clicks):
            heard.clear()
            click = np.full((CHUNK, 2), 20000, dtype="<i2")
            clip = self.microphone.play(click)
            clip.done.wait(5)
            time.sleep(0.3)
            if heard:
                delays.append(heard[0] - clip.written[0])
        stop.set()
        parec.terminate()
        parec.wait(5)
        return delays


class Dictation:
    """One run of tuvane-speech as a host drives it, every line timed."""

    def __init__(self, program, rig):
        self.rig = rig
        self.child = launch.Child([program, "en-US"], env=rig.env)

    def wait_ready(self, limit=30.0):
        """Monotonic time of the ready line."""
        if not self.child.wait_for(lambda: self.child.lines, limit):
            raise RuntimeError("no ready line")
        stamp, raw = self.child.lines[0]
        if not json.loads(raw).get("ready"):
            raise RuntimeError(f"first line was not the ready line: {raw!r}")
        return self.child.started + stamp

    def stop(self):
        stamp = time.monotonic()
        self.child.write(b"\n")
        return stamp

    def wait_final(self, limit=60.0):
        def final():
            return any(json.loads(raw).get("final") for _, raw in self.child.lines[1:])
        if not self.child.wait_for(final, limit):
            raise RuntimeError("no final line")
        self.child.process.wait(30)
        for stamp, raw in self.child.lines[1:]:
            event = json.loads(raw)
            if event.get("final"):
                return self.child.started + stamp, event["text"]
        raise AssertionError("unreachable")

    def first_words(self):
        """Monotonic time of the first partial line holding a word."""
        for stamp, raw in self.child.lines[1:]:
            event = json.loads(raw)
            if not event.get("final") and event.get("text", "").strip():
                return self.child.started + stamp
        return None


def speech_onset(frames):
    """Seconds into the recording where speech starts: the first 10 ms with an
    RMS within 20 dB of the loudest 10 ms."""
    mono = frames[:, 0].astype(np.float64)
    count = len(mono) // CHUNK
    rms = np.sqrt((mono[:count * CHUNK].reshape(count, CHUNK) ** 2).mean(axis=1))
    return int(np.argmax(rms >= rms.max() * 0.1)) * CHUNK_SECONDS


def _tree(root):
    """The process and all its descendants."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                text = Path(f"/proc/{entry}/stat").read_text()
            except OSError:
                continue
            parents[int(entry)] = int(text.rpartition(")")[2].split()[1])
    members, grew = {root}, True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in members and pid not in members:
                members.add(pid)
                grew = True
    return members


def _busy(members):
    """Whether a thread of these processes runs or waits for a core or a disk."""
    for pid in members:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                text = Path(f"/proc/{pid}/task/{task}/stat").read_text()
            except OSError:
                continue
            if text.rpartition(")")[2].split()[0] in ("R", "D"):
                return True
    return False


def wait_settled(pid, limit=120.0, window=1.0, step=0.05, busy=0.5):
    """Waits until, over the last `window` seconds, a thread of the process
    tree was runnable (running, or waiting for a core or a disk) in at most
    `busy` of the samples: the model is loaded and the decoder has caught up
    with the audio. A loading or catching-up thread is runnable nearly all
    the time, on a busy machine too, where CPU time alone would not tell a
    starved loader from an idle one; a decoder keeping up with the
    microphone wakes briefly for each buffer. Returns the seconds waited."""
    started = time.monotonic()
    samples, members, listed = [], {pid}, 0.0
    count = int(window / step)
    while time.monotonic() - started < limit:
        if time.monotonic() - listed > 0.5:
            members, listed = _tree(pid), time.monotonic()
        samples.append(_busy(members))
        if len(samples) >= count and sum(samples[-count:]) <= busy * count:
            break
        time.sleep(step)
    return time.monotonic() - started
