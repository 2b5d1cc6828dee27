// Turns decoder hypotheses into the text a person reads.
#pragma once

#include <string>
#include <vector>

namespace speech::linux_backend {

// The words of a decoder hypothesis, without fillers ("<sil>", "[noise]",
// "++breath++") and without alternate-pronunciation marks ("read(2)").
std::vector<std::string> hypothesisWords(const std::string& hypothesis);

// The transcript so far: one sentence per finished utterance, then the
// utterance in progress. With punctuation, each sentence starts with a
// capital, the pronoun "I" (also in "I'm", "I'll", "I've", "I'd") is
// capitalised, finished sentences end with a full stop, and so does the
// last one once the text is final. Without punctuation, the words are joined
// as the decoder spelled them.
std::string formatTranscript(const std::vector<std::string>& finishedSentences,
                             const std::string& current, bool punctuate, bool isFinal);

}  // namespace speech::linux_backend
