"""The microphone of a private audio server started with --pipe-mic
(pulse.sh, pipewire.sh): recordings written into DIR/mic.fifo in real time,
10 ms at a time, as a 48 kHz stereo microphone delivers them, each chunk's
writing time kept, so a test knows when every word and pause reached the
server.

Between recordings the microphone carries a noise floor of +-2/32768, as a
real one does, never digital silence and never a gap; a pause is a recording
of that floor, so that it lasts exactly as long as asked. While nothing is
queued the floor is only written when the server has read what came before
(neither server reads the pipe while nobody records, and floor kept for
nobody would reach the next recorder late). Python's standard library only.
"""
import fcntl
import os
import random
import struct
import subprocess
import termios
import threading
import time

RATE = 48000
CHUNK_SECONDS = 0.01
CHUNK_BYTES = int(RATE * CHUNK_SECONDS) * 4  # 16-bit stereo frames
FLOOR = 2
IDLE_QUEUE = 2 * CHUNK_BYTES


def recording(path):
    """A 16 kHz mono recording (.raw s16le, or any file sox reads) as the
    microphone's s16le 48 kHz stereo bytes, through sox's rate conversion."""
    raw = ["-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1"]
    source = raw if str(path).endswith(".raw") else []
    return subprocess.run(["sox", *source, str(path), "-t", "raw", "-r", str(RATE), "-e",
                           "signed", "-b", "16", "-c", "2", "-"],
                          capture_output=True, check=True).stdout


def _floor_second():
    noise = random.Random(7)
    samples = [noise.randint(-FLOOR, FLOOR) for _ in range(RATE * 2)]
    return struct.pack(f"<{len(samples)}h", *samples)


FLOOR_SECOND = _floor_second()


def floor(seconds):
    """The microphone's floor for that long: a pause."""
    size = int(seconds / CHUNK_SECONDS) * CHUNK_BYTES
    return (FLOOR_SECOND * (size // len(FLOOR_SECOND) + 1))[:size]


class Clip:
    """A recording queued on the microphone; `first` and `last` are the
    monotonic times its first and last 10 ms went into the pipe."""

    def __init__(self, data, name):
        self.data = data
        self.name = name
        self.first = None
        self.last = None
        self.done = threading.Event()

    def seconds(self):
        return len(self.data) / (RATE * 4)


class Microphone:
    """Feeds the FIFO from a thread of its own until closed."""

    def __init__(self, fifo):
        self.fd = os.open(fifo, os.O_WRONLY)
        self.queue = []
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._feed, daemon=True)
        self.thread.start()

    def play(self, data, name=""):
        """Queues s16le 48 kHz stereo bytes after what is queued already."""
        clip = Clip(data, name)
        with self.lock:
            self.queue.append(clip)
        return clip

    def close(self):
        self.running = False
        self.thread.join(5)
        os.close(self.fd)

    def _queued(self):
        """Bytes in the pipe that the server has not read yet."""
        return struct.unpack("i", fcntl.ioctl(self.fd, termios.FIONREAD, b"\0" * 4))[0]

    def _next(self):
        with self.lock:
            return self.queue.pop(0) if self.queue else None

    def _feed(self):
        due = time.monotonic()
        clip, position = None, 0
        while self.running:
            if clip is None:
                clip, position = self._next(), 0
            chunk = clip.data[position:position + CHUNK_BYTES] if clip else b""
            chunk += FLOOR_SECOND[len(chunk):CHUNK_BYTES]
            now = time.monotonic()
            if due > now:
                time.sleep(due - now)
            due += CHUNK_SECONDS
            if clip is None and self._queued() >= IDLE_QUEUE:
                continue  # nobody is recording: this floor is not kept
            stamp = time.monotonic()
            try:
                os.write(self.fd, chunk)
            except BrokenPipeError:
                if self.running:
                    raise
                return
            if time.monotonic() - due > 0.5:  # a stalled machine: start again from now
                due = time.monotonic()
            if clip is not None:
                clip.first = clip.first or stamp
                clip.last = stamp
                position += CHUNK_BYTES
                if position >= len(clip.data):
                    clip.done.set()
                    clip = None
