// Decoding one window of audio to text: the prompt, the suppressed tokens,
// greedy search, and the guards that keep text out of silence, noise and
// loops.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "speech/linux/whisper/error.h"
#include "speech/linux/whisper/whisper_model.h"

namespace speech::whisper {

struct DecodingOptions {
  // Text tokens one window may produce (the model's context holds 448 with
  // the prompt); a window of fast speech needs about 150.
  int maxTokens = 224;
  // No text when the model gives <|nocaptions|> more than this probability
  // and its tokens average less than noSpeechLogProbThreshold. The usual
  // -1.0 let a breath or a hum through as " you" (0.89 and -0.90, 0.77 and
  // -1.00 with whisper-tiny); speech scores near 0.05.
  float noSpeechThreshold = 0.6F;
  float noSpeechLogProbThreshold = -0.5F;
  // No text when its zlib compression ratio is above this and no loop was
  // cut from it: text that repeats itself without a phrase we could cut.
  float compressionRatioThreshold = 2.4F;
  // A phrase repeating this many times in a row at the end is a loop.
  int loopRepeats = 4;
  // The audio holds speech when at least minSpeechSeconds of its 20 ms
  // frames are louder than silenceDb (dB of full scale) and speechRiseDb over
  // its quietest tenth (digital silence aside); otherwise the network does
  // not run.
  float silenceDb = -60.0F;
  float speechRiseDb = 6.0F;
  float minSpeechSeconds = 0.25F;
  // Negative: the encoder sees the whole 30 s window, as the model was
  // trained. Otherwise only the audio and this much of the silence after it,
  // a cost that grows with the audio rather than fixed at 30 s. Without that
  // silence a model trained on whole windows repeats itself or drops its
  // last word.
  float shortWindowPadSeconds = -1.0F;
};

// A 20 ms frame quieter than this (dB of full scale) is digital silence: a
// stream not started yet or a dropout, never the room's own noise.
inline constexpr float kDropoutDb = -90.0F;

struct Transcript {
  std::string text;         // UTF-8; no special or timestamp token
  std::vector<int> tokens;  // the text tokens kept (no prompt, no end token)
  float noSpeechProbability = 0.0F;
  float averageLogProbability = 0.0F;  // over the tokens and the end token
  float compressionRatio = 0.0F;       // of the text before any loop was cut
  bool loopCut = false;
  bool silent = false;  // the guards found no speech; text is empty
  bool contextDropped = false;
  double encoderSeconds = 0.0;
  double decoderSeconds = 0.0;
  int encoderFrames = 0;  // the encoder states computed (1500: a whole window)
};

// The prompt for a language token ("<|fr|>"), or for none with an
// English-only model: start, language, transcribe, no timestamps.
Result<std::vector<int>> decodingPrompt(const WhisperModel& model,
                                        std::optional<std::string_view> languageToken);

// Transcribes up to 30 s of 16 kHz samples in [-1, 1]. `context` is the text
// tokens heard before this audio, given to the model as its previous text
// (for the spelling, casing and punctuation of what came before); when the
// text it then gives loops, the audio is decoded again without it and
// Transcript::contextDropped says so.
Result<Transcript> transcribe(const WhisperModel& model, std::span<const float> samples16k,
                              std::optional<std::string_view> languageToken,
                              const DecodingOptions& options = {},
                              std::span<const int> context = {});

// How many of tokens to keep so that a phrase repeating `repeats` times or
// more at the end is left once: tokens.size() when nothing repeats.
std::size_t loopFreeLength(std::span<const int> tokens, int repeats);

// The size of text over the size zlib compresses it to; 0 for no text.
float compressionRatio(std::string_view text);

}  // namespace speech::whisper
