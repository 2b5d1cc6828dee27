"""The reference implementation's greedy transcription (transformers, on the
CPU) of 16 kHz mono clips, for whisper_trial.py and speed_bench.py:

  PYTHON whisper_reference.py openai/whisper-tiny [--language fr] [--threads 2] CLIP... > texts.json
  PYTHON whisper_reference.py openai/whisper-tiny --runs N CLIP... > timed.json

Prints {clip: text}; with --runs N each clip is decoded once as a warm-up and
then N times, and it prints peer_timing.py's JSON (one call: the features
and generate). A clip is s16le, raw or .wav. The language is forced as our
engine forces it (an English-only model takes none; a multilingual one
without --language hears English). Run it with a python that has
transformers and torch (bench/speech/peers_venv.sh makes one, and
speed_bench.py's peers venv has both); the model comes from the hub cache or
the hub, through the environment's HF_HUB_* settings.
"""
import argparse
import json
import sys
import time
from pathlib import Path

import torch
import transformers
from transformers import WhisperForConditionalGeneration, WhisperProcessor

sys.path.insert(0, str(Path(__file__).resolve().parent))
import peer_timing  # noqa: E402


def load(name):
    """(processor, model) of hub model `name`, for inference."""
    processor = WhisperProcessor.from_pretrained(name)
    model = WhisperForConditionalGeneration.from_pretrained(name).eval()
    return processor, model


def transcribe(processor, model, samples, english_only, language="en"):
    """The greedy text of one clip (float32 samples at 16 kHz)."""
    features = processor(samples, sampling_rate=16000, return_tensors="pt").input_features
    options = {} if english_only else {"language": language, "task": "transcribe"}
    with torch.no_grad():
        ids = model.generate(features, num_beams=1, do_sample=False, max_new_tokens=224,
                             **options)
    return processor.batch_decode(ids, skip_special_tokens=True)[0].strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("name", help="the hub model, e.g. openai/whisper-tiny")
    parser.add_argument("clips", nargs="+")
    parser.add_argument("--language", default="en")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--runs", type=int, help="time each clip this many times")
    args = parser.parse_intermixed_args()
    torch.set_num_threads(args.threads)
    start = time.perf_counter()
    processor, model = load(args.name)
    load_seconds = time.perf_counter() - start
    english_only = args.name.endswith(".en")
    one = lambda samples: transcribe(processor, model, samples, english_only,  # noqa: E731
                                     args.language)
    if args.runs is None:
        print(json.dumps({clip: one(peer_timing.read_clip(clip)) for clip in args.clips},
                         ensure_ascii=False))
        return
    print(json.dumps({"engine": f"transformers {transformers.__version__}, torch "
                                f"{torch.__version__}, float32",
                      "load_seconds": load_seconds,
                      "clips": peer_timing.timed_clips(one, args.clips, args.runs)}))


if __name__ == "__main__":
    main()
