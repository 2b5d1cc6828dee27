"""The peer, pocketsphinx_continuous, and the same engine with other settings.

peer() runs the real program once per file (`pocketsphinx_continuous -infile
FILE`, Debian's en-us model): the figures beside ours. decode() runs
speech_file_decoder, which decodes as the peer does but loads the model only
once: the settings search decodes every file of the tuning half per trial.
"""
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor

JOBS = os.cpu_count() or 2  # each decoder is one process on one core


def peer_text(path, flags=()):
    done = subprocess.run(["nice", "-n", "5", "pocketsphinx_continuous", "-infile", str(path),
                           *flags], capture_output=True, text=True, check=True)
    return " ".join(line.strip() for line in done.stdout.splitlines() if line.strip())


def peer(recordings, progress=print):
    """{name: text} from one pocketsphinx_continuous per file."""
    texts = {}
    with ThreadPoolExecutor(JOBS) as pool:
        for index, (recording, text) in enumerate(zip(
                recordings, pool.map(lambda r: peer_text(r.path), recordings)), 1):
            texts[recording.name] = text
            if index % 20 == 0 or index == len(recordings):
                progress(f"  peer: {index}/{len(recordings)} files")
    return texts


def decode(decoder, recordings, flags=()):
    """{name: text} from speech_file_decoder with the flags, JOBS at a time."""
    shares = [recordings[i::JOBS] for i in range(JOBS)]

    def run(share):
        listing = "".join(f"{r.path}\n" for r in share)
        done = subprocess.run(["nice", "-n", "5", str(decoder), *flags], input=listing,
                              capture_output=True, text=True, check=True)
        lines = done.stdout.splitlines()
        if len(lines) != len(share):
            raise RuntimeError(f"speech_file_decoder answered {len(lines)} of {len(share)}")
        return {r.name: line.partition("\t")[2] for r, line in zip(share, lines)}

    texts = {}
    with ThreadPoolExecutor(JOBS) as pool:
        for part in pool.map(run, [s for s in shares if s]):
            texts.update(part)
    return texts


def final_mean(path, flags=()):
    """The cepstral mean the peer's decoder ends a file with (from its log)."""
    done = subprocess.run(["pocketsphinx_continuous", "-infile", str(path), *flags],
                          capture_output=True, text=True, check=True)
    updates = [line for line in done.stderr.splitlines() if "Update to" in line]
    if not updates:
        raise RuntimeError("the peer's log shows no update of the cepstral mean")
    inside = updates[-1].partition("<")[2].partition(">")[0]
    return [float(v) for v in inside.split()]
