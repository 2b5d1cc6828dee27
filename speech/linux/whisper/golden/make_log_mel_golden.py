#!/usr/bin/env python3
"""Writes the front end's and the tokenizer's golden fixtures with the
reference implementation (transformers' WhisperFeatureExtractor and
WhisperTokenizer, numpy only, no torch), run by hand:

    python3 -m venv /tmp/golden && /tmp/golden/bin/pip install transformers numpy
    /tmp/golden/bin/hf download openai/whisper-tiny
    /tmp/golden/bin/python speech/linux/whisper/golden/make_log_mel_golden.py

For each clip it writes log_mel_NAME.f32, the reference's log-mel of the
frames the clip reaches ([80][frames], float32 little-endian, row-major), and
in log_mel.json the frame count, the value of every frame past them (where
the window holds only padding) and the sum of each of the 80 rows over all
3000 frames. tokenizer.json here holds ids with the reference's decode of
them: words of several scripts, a character cut between two tokens, and the
special and timestamp tokens among them.
"""
import json
import pathlib

import numpy as np
from transformers import WhisperFeatureExtractor, WhisperTokenizer

HERE = pathlib.Path(__file__).resolve().parent
TESTDATA = pathlib.Path("/usr/share/pocketsphinx/test/data")
MODEL = "openai/whisper-tiny"
# (name, 16 kHz s16le mono file); the French clip is make_model_golden.py's.
CLIPS = [("goforward", TESTDATA / "goforward.raw"), ("french_table", HERE / "french_table.raw")]
HOP = 160
TEXTS = [
    " Go forward ten meters.",
    " Bonjour, je voudrais réserver une table pour deux personnes.",
    " 日本語の音声認識です。",
    " Привет, мир! 🙂 naïve café",
]


def log_mel_fixtures():
    extractor = WhisperFeatureExtractor.from_pretrained(MODEL)
    summary = {}
    for name, path in CLIPS:
        samples = np.frombuffer(path.read_bytes(), dtype="<i2").astype(np.float32) / 32768.0
        mel = extractor(samples, sampling_rate=16000, return_tensors="np").input_features[0]
        # A frame is centred on its hop: the last the clip reaches, and one more.
        frames = min(len(samples) // HOP + 2, mel.shape[1])
        mel[:, :frames].astype("<f4").tofile(HERE / f"log_mel_{name}.f32")
        summary[name] = {
            "samples": len(samples),
            "frames": frames,
            "padded_value": float(mel[0, -1]),
            "row_sums": [float(x) for x in mel.astype(np.float64).sum(axis=1)],
        }
    (HERE / "log_mel.json").write_text(json.dumps(summary, indent=1) + "\n")


def decode(tokenizer, ids):
    # No clean-up of spaces: the engine keeps the model's own spacing (French
    # puts one before "!" and "?").
    return tokenizer.decode(ids, skip_special_tokens=True, clean_up_tokenization_spaces=False)


def tokenizer_fixtures():
    tokenizer = WhisperTokenizer.from_pretrained(MODEL)
    cases = []
    for text in TEXTS:
        ids = tokenizer.encode(text, add_special_tokens=False)
        cases.append({"ids": ids, "text": decode(tokenizer, ids)})
        # Every cut of the ids, so that one cut falls inside a character.
        for cut in range(1, len(ids)):
            cases.append({"ids": ids[:cut], "text": decode(tokenizer, ids[:cut])})
    special = [tokenizer.convert_tokens_to_ids(t) for t in
               ["<|startoftranscript|>", "<|fr|>", "<|transcribe|>", "<|notimestamps|>"]]
    words = tokenizer.encode(TEXTS[1], add_special_tokens=False)
    ending = [tokenizer.convert_tokens_to_ids("<|endoftext|>")]
    cases.append({"ids": special + words + ending, "text": decode(tokenizer, special + words + ending)})
    stamps = [tokenizer.convert_tokens_to_ids(t) for t in ["<|0.00|>", "<|1.20|>"]]
    timed = stamps[:1] + words + stamps[1:]
    cases.append({"ids": timed, "text": decode(tokenizer, timed)})
    specials = {t: tokenizer.convert_tokens_to_ids(t) for t in
                ["<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|fr|>", "<|zh|>",
                 "<|transcribe|>", "<|notimestamps|>", "<|0.00|>", "<|30.00|>"]}
    fixture = {"model": MODEL, "cases": cases, "specials": specials}
    (HERE / "tokenizer.json").write_text(json.dumps(fixture, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    log_mel_fixtures()
    tokenizer_fixtures()
