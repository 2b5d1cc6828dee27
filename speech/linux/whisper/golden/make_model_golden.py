#!/usr/bin/env python3
"""Writes the whisper engine's golden fixtures with the reference
implementation (transformers' WhisperForConditionalGeneration), run by hand:

    python3 -m venv /tmp/golden && /tmp/golden/bin/pip install transformers torch numpy
    /tmp/golden/bin/hf download openai/whisper-tiny
    /tmp/golden/bin/python speech/linux/whisper/golden/make_model_golden.py [MODEL...]

For each model (default openai/whisper-tiny) it writes golden/NAME.json:
the greedy token ids of every clip (no timestamps, the language token
forced), and for the first clip the encoder output's row norms and a fixed
sample of its values. The French clip is synthesized once with espeak-ng and
sox (both from Debian) and committed beside this script, so that a newer voice
does not change the fixtures.
"""
import json
import pathlib
import subprocess
import sys

import numpy as np
import torch
from transformers import WhisperFeatureExtractor, WhisperForConditionalGeneration

HERE = pathlib.Path(__file__).resolve().parent
TESTDATA = pathlib.Path("/usr/share/pocketsphinx/test/data")
FRENCH = HERE / "french_table.raw"
FRENCH_TEXT = "Bonjour, je voudrais réserver une table pour deux personnes ce soir."
# (name, file as tests find it, language token); every file is 16 kHz s16le
# mono, the .wav ones behind a 44-byte header.
CLIPS = [
    ("goforward", "testdata:goforward.raw", "<|en|>"),
    ("librivox_0870", "testdata:librivox/sense_and_sensibility_01_austen_64kb-0870.wav", "<|en|>"),
    ("librivox_0880", "testdata:librivox/sense_and_sensibility_01_austen_64kb-0880.wav", "<|en|>"),
    ("french_table", "golden:french_table.raw", "<|fr|>"),
]
SAMPLED_VALUES = 256


def synthesize_french():
    if FRENCH.exists():
        return
    wav = HERE / "french_table.tmp.wav"
    subprocess.run(["espeak-ng", "-v", "fr", "-w", str(wav), FRENCH_TEXT], check=True)
    subprocess.run(["sox", str(wav), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
                    "-t", "raw", str(FRENCH)], check=True)
    wav.unlink()


def clip_samples(where):
    root, name = where.split(":", 1)
    path = (TESTDATA if root == "testdata" else HERE) / name
    data = path.read_bytes()[44 if path.suffix == ".wav" else 0:]
    return np.frombuffer(data, dtype="<i2").astype(np.float32) / 32768.0


def encoder_figures(model, features):
    with torch.no_grad():
        states = model.model.encoder(features).last_hidden_state[0].numpy()
    rng = np.random.default_rng(28)
    rows = rng.integers(0, states.shape[0], SAMPLED_VALUES)
    cols = rng.integers(0, states.shape[1], SAMPLED_VALUES)
    return {
        "clip": CLIPS[0][0],
        "shape": list(states.shape),
        "row_norms": [float(x) for x in np.linalg.norm(states, axis=1)],
        "samples": [[int(r), int(c), float(states[r, c])] for r, c in zip(rows, cols)],
    }


def greedy_tokens(model, features, language, prompt_length):
    generate = {"do_sample": False, "num_beams": 1, "return_timestamps": False,
                "max_new_tokens": 224}
    if model.generation_config.is_multilingual:
        generate.update(language=language, task="transcribe")
    with torch.no_grad():
        out = model.generate(features, **generate)[0].tolist()
    # transformers returns the prompt only in some versions: keep what follows it.
    if out[:1] == [model.generation_config.decoder_start_token_id]:
        out = out[prompt_length:]
    return [t for t in out if t != model.generation_config.eos_token_id]


def golden(name):
    model = WhisperForConditionalGeneration.from_pretrained(name).eval()
    extractor = WhisperFeatureExtractor.from_pretrained(name)
    prompt_length = 4 if model.generation_config.is_multilingual else 2
    fixture = {"model": name, "clips": []}
    for index, (clip, where, language) in enumerate(CLIPS):
        if language != "<|en|>" and not model.generation_config.is_multilingual:
            continue
        features = extractor(clip_samples(where), sampling_rate=16000,
                             return_tensors="pt").input_features
        if index == 0:
            fixture["encoder"] = encoder_figures(model, features)
        tokens = greedy_tokens(model, features, language, prompt_length)
        fixture["clips"].append({"name": clip, "file": where, "language": language,
                                 "tokens": tokens})
        print(name, clip, tokens, file=sys.stderr)
    out = HERE / (name.split("/")[-1] + ".json")
    out.write_text(json.dumps(fixture, indent=1) + "\n")


def main():
    synthesize_french()
    torch.set_num_threads(4)
    for name in sys.argv[1:] or ["openai/whisper-tiny"]:
        golden(name)


if __name__ == "__main__":
    main()
