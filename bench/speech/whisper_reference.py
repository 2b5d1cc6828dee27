"""The reference implementation's greedy transcription (transformers, on the
CPU, two threads) of 16 kHz mono s16le clips, for whisper_trial.py:

  PYTHON whisper_reference.py openai/whisper-tiny CLIP... > texts.json

Prints {clip: text}. Run it with a python that has transformers and torch (a
venv of its own: pip install transformers torch); the model comes from the
hub cache or the hub, through the environment's HF_HUB_* settings.
"""
import json
import sys

import numpy as np
import torch
from transformers import WhisperForConditionalGeneration, WhisperProcessor


def main():
    name, clips = sys.argv[1], sys.argv[2:]
    torch.set_num_threads(2)
    processor = WhisperProcessor.from_pretrained(name)
    model = WhisperForConditionalGeneration.from_pretrained(name).eval()
    english_only = name.endswith(".en")
    texts = {}
    for clip in clips:
        samples = np.fromfile(clip, dtype="<i2").astype(np.float32) / 32768.0
        features = processor(samples, sampling_rate=16000, return_tensors="pt").input_features
        options = {} if english_only else {"language": "en", "task": "transcribe"}
        with torch.no_grad():
            ids = model.generate(features, num_beams=1, do_sample=False, max_new_tokens=224,
                                 **options)
        texts[clip] = processor.batch_decode(ids, skip_special_tokens=True)[0].strip()
    print(json.dumps(texts))


if __name__ == "__main__":
    main()
