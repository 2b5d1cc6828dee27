"""faster-whisper (CTranslate2) as a peer of the Whisper engine: greedy
transcription of 16 kHz mono clips, for the speech benches.

  PYTHON faster_whisper_peer.py openai/whisper-tiny [--models DIR] --prepare
  PYTHON faster_whisper_peer.py openai/whisper-tiny [--models DIR] [--language fr]
         [--compute-type float32|int8] [--threads 2] [--runs N] CLIP... > out.json

Run it with the peers' venv (speed_bench.py makes it: faster-whisper,
ctranslate2, transformers, torch). faster-whisper reads CTranslate2 models;
the hub model is converted once with CTranslate2's own converter
(ct2-transformers-converter, float32 weights, with the tokenizer and the
feature extractor's settings) into DIR/whisper-tiny, a cache (DIR: by
default build/speech-bench/ct2). --prepare only converts. The language is
forced as our engine forces it (English unless --language; none for an
English-only model), so that whisper_trial.py can run it as a peer. int8 is CTranslate2's quantization at load time (compute_type),
from the same float32 folder.

Without --runs it prints {clip: text}; with --runs N each clip is decoded
once as a warm-up and then N times, and it prints peer_timing.py's JSON.

Other benches can import it: load_model(), transcribe() and texts().
The decoding is greedy and one window per call: beam 1, temperature 0 with
no fallback, no timestamps, no VAD, no conditioning on previous text.
"""
import argparse
import json
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import peer_timing  # noqa: E402

# The files faster-whisper reads beside model.bin: its tokenizer and the
# feature extractor's settings (mel bins), so nothing is fetched at load.
COPIED = ("tokenizer.json", "preprocessor_config.json")


def converted_folder(name, models):
    """Where the CTranslate2 copy of hub model `name` lives under `models`."""
    return Path(models) / name.split("/")[-1]


def ensure_model(name, models, progress=print):
    """The CTranslate2 folder of hub model `name` (openai/whisper-tiny),
    converted with ct2-transformers-converter when missing. The hub files
    come from the hub cache, or the hub through the HF_HUB_* settings."""
    folder = converted_folder(name, models)
    if (folder / "model.bin").exists():
        return folder
    converter = Path(sys.executable).parent / "ct2-transformers-converter"
    partial = folder.with_name(folder.name + ".part")
    shutil.rmtree(partial, ignore_errors=True)
    partial.parent.mkdir(parents=True, exist_ok=True)
    progress(f"converting {name} to CTranslate2 (float32) in {folder}")
    start = time.monotonic()
    subprocess.run([str(converter), "--model", name, "--output_dir", str(partial),
                    "--copy_files", *COPIED], check=True, stdout=sys.stderr)
    partial.rename(folder)
    progress(f"converted {name} in {time.monotonic() - start:.0f} s")
    return folder


def load_model(folder, compute_type="float32", threads=2):
    """A faster_whisper.WhisperModel on the CPU with `threads` threads."""
    from faster_whisper import WhisperModel
    return WhisperModel(str(folder), device="cpu", compute_type=compute_type,
                        cpu_threads=threads, num_workers=1)


def transcribe(model, samples, language="en"):
    """The text of one clip (float32 samples at 16 kHz): one call, greedy.
    language None: an English-only model's, which takes none."""
    segments, _ = model.transcribe(
        samples, language=language, task="transcribe", beam_size=1, best_of=1,
        temperature=0.0, condition_on_previous_text=False, without_timestamps=True,
        vad_filter=False, word_timestamps=False)
    return "".join(segment.text for segment in segments).strip()


def texts(model, clips, language="en"):
    """{clip: text} for a list of 16 kHz wav (or raw s16le) clips."""
    return {str(clip): transcribe(model, peer_timing.read_clip(clip), language)
            for clip in clips}


def engine_name(compute_type):
    import ctranslate2
    import faster_whisper
    return (f"faster-whisper {faster_whisper.__version__}, ctranslate2 "
            f"{ctranslate2.__version__}, {compute_type}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("name", help="the hub model, e.g. openai/whisper-tiny")
    parser.add_argument("clips", nargs="*")
    parser.add_argument("--models", default=str(Path(__file__).resolve().parents[2] / "build" /
                                                "speech-bench" / "ct2"),
                        help="the CTranslate2 models' cache folder")
    parser.add_argument("--language", default="en")
    parser.add_argument("--prepare", action="store_true", help="only convert the model")
    parser.add_argument("--compute-type", default="float32")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--runs", type=int, help="time each clip this many times")
    args = parser.parse_intermixed_args()
    say = lambda message: print(message, file=sys.stderr, flush=True)  # noqa: E731
    folder = ensure_model(args.name, args.models, say)
    if args.prepare:
        return
    start = time.perf_counter()
    model = load_model(folder, args.compute_type, args.threads)
    load_seconds = time.perf_counter() - start
    language = None if args.name.endswith(".en") else args.language
    if args.runs is None:
        print(json.dumps(texts(model, args.clips, language), ensure_ascii=False))
        return
    clips = peer_timing.timed_clips(lambda s: transcribe(model, s, language), args.clips,
                                    args.runs)
    print(json.dumps({"engine": engine_name(args.compute_type), "load_seconds": load_seconds,
                      "clips": clips}))


if __name__ == "__main__":
    main()
