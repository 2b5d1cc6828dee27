"""The reference implementation's greedy transcription (transformers, on the
CPU) of 16 kHz mono s16le clips, for whisper_trial.py:

  PYTHON whisper_reference.py openai/whisper-tiny [--language fr] [--threads 2] CLIP... > texts.json

Prints {clip: text}. The language is forced as our engine forces it (an
English-only model takes none; a multilingual one without --language hears
English). Run it with a python that has transformers and torch
(bench/speech/peers_venv.sh makes one); the model comes from the hub cache
or the hub, through the environment's HF_HUB_* settings.
"""
import argparse
import json

import numpy as np
import torch
from transformers import WhisperForConditionalGeneration, WhisperProcessor


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("model")
    parser.add_argument("clips", nargs="+")
    parser.add_argument("--language", default="en")
    parser.add_argument("--threads", type=int, default=2)
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    processor = WhisperProcessor.from_pretrained(args.model)
    model = WhisperForConditionalGeneration.from_pretrained(args.model).eval()
    english_only = args.model.endswith(".en")
    options = {} if english_only else {"language": args.language, "task": "transcribe"}
    texts = {}
    for clip in args.clips:
        samples = np.fromfile(clip, dtype="<i2").astype(np.float32) / 32768.0
        features = processor(samples, sampling_rate=16000, return_tensors="pt").input_features
        with torch.no_grad():
            ids = model.generate(features, num_beams=1, do_sample=False, max_new_tokens=224,
                                 **options)
        texts[clip] = processor.batch_decode(ids, skip_special_tokens=True)[0].strip()
    print(json.dumps(texts, ensure_ascii=False))


if __name__ == "__main__":
    main()
