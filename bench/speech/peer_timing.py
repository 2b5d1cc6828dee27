"""What the Whisper peers' scripts share (faster_whisper_peer.py and
whisper_reference.py, run in the peers' venv): reading a 16 kHz mono clip and
timing one transcription call after a warm-up.

A clip is s16le, raw or a .wav file (the wave module reads its header, so any
PCM header length is fine). The timed output is one JSON object:

  {"engine": "...", "load_seconds": S,
   "clips": {CLIP: {"text": "...", "seconds": [S, ...]}}}

where "seconds" holds the wall time of each timed call, the warm-up left out.
"""
import time
import wave

import numpy as np

RATE = 16000


def read_clip(path):
    """The clip's samples as float32 in [-1, 1]."""
    path = str(path)
    if path.endswith(".wav"):
        with wave.open(path, "rb") as clip:
            if (clip.getframerate(), clip.getnchannels(), clip.getsampwidth()) != (RATE, 1, 2):
                raise ValueError(f"{path}: not 16 kHz mono 16-bit")
            data = clip.readframes(clip.getnframes())
        samples = np.frombuffer(data, dtype="<i2")
    else:
        samples = np.fromfile(path, dtype="<i2")
    return samples.astype(np.float32) / 32768.0


def timed_runs(call, runs):
    """call() once as a warm-up, then `runs` times: (the last result, the
    wall time of each timed call)."""
    result = call()
    seconds = []
    for _ in range(runs):
        start = time.perf_counter()
        result = call()
        seconds.append(time.perf_counter() - start)
    return result, seconds


def timed_clips(transcribe_one, clips, runs):
    """{clip: {"text", "seconds"}}: each clip read once, then timed_runs of
    transcribe_one(samples)."""
    result = {}
    for clip in clips:
        samples = read_clip(clip)
        text, seconds = timed_runs(lambda s=samples: transcribe_one(s), runs)
        result[clip] = {"text": text, "seconds": seconds}
    return result
