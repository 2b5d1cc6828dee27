// Turns decoder hypotheses into the text a person reads.
#pragma once

#include <string>
#include <vector>

namespace speech::linux_backend {

// The words of a decoder hypothesis, without fillers ("<sil>", "[noise]",
// "++breath++") and without alternate-pronunciation marks ("read(2)").
std::vector<std::string> hypothesisWords(const std::string& hypothesis);

// The text of one utterance, as a person reads it. With punctuation, it
// starts with a capital, the pronoun "I" (also in "I'm", "I'll", "I've",
// "I'd") is capitalised, and a closed utterance (one that has ended) ends
// with a full stop. Without punctuation, the words are joined as the decoder
// spelled them. Empty when the hypothesis holds no words.
std::string formatUtterance(const std::string& hypothesis, bool punctuate, bool closed);

}  // namespace speech::linux_backend
