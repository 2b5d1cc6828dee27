#include "speech/linux/pocketsphinx/transcript_format.h"

#include <array>
#include <sstream>

namespace speech::linux_backend {
namespace {

bool isFiller(const std::string& word) {
  if (word.empty()) return true;
  char first = word.front();
  char last = word.back();
  return (first == '<' && last == '>') || (first == '[' && last == ']') ||
         (word.size() > 4 && word.rfind("++", 0) == 0);
}

// "read(2)" is the decoder's name for the second pronunciation of "read".
std::string withoutPronunciationMark(const std::string& word) {
  size_t open = word.find('(');
  if (open == std::string::npos || open == 0 || word.back() != ')') return word;
  return word.substr(0, open);
}

bool isPronounI(const std::string& word) {
  static constexpr std::array<const char*, 5> forms = {"i", "i'm", "i'll", "i've", "i'd"};
  for (const char* form : forms) {
    if (word == form) return true;
  }
  return false;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string sentence(const std::string& utterance, bool punctuate, bool closed) {
  std::string text;
  for (std::string word : hypothesisWords(utterance)) {
    if (punctuate && (text.empty() || isPronounI(word))) word[0] = upper(word[0]);
    if (!text.empty()) text += ' ';
    text += word;
  }
  if (punctuate && closed && !text.empty()) text += '.';
  return text;
}

void appendSentence(std::string& transcript, const std::string& text) {
  if (text.empty()) return;
  if (!transcript.empty()) transcript += ' ';
  transcript += text;
}

}  // namespace

std::vector<std::string> hypothesisWords(const std::string& hypothesis) {
  std::vector<std::string> words;
  std::istringstream stream(hypothesis);
  std::string word;
  while (stream >> word) {
    if (!isFiller(word)) words.push_back(withoutPronunciationMark(word));
  }
  return words;
}

std::string formatTranscript(const std::vector<std::string>& finishedSentences,
                             const std::string& current, bool punctuate, bool isFinal) {
  std::string transcript;
  for (const std::string& utterance : finishedSentences) {
    appendSentence(transcript, sentence(utterance, punctuate, true));
  }
  appendSentence(transcript, sentence(current, punctuate, isFinal));
  return transcript;
}

}  // namespace speech::linux_backend
