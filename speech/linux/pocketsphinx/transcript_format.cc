/*
 * Splits a hypothesis at whitespace, drops fillers, strips pronunciation marks and joins what is
 * left into display text. formatUtterance() takes its words from hypothesisWords(), so both agree
 * on what counts as a word.
 */
#include "speech/linux/pocketsphinx/transcript_format.h"

#include <array>
#include <sstream>

namespace speech::linux_backend {
namespace {

bool isFiller(const std::string& word) {
  if (word.empty()) return true;
  char first = word.front();
  char last = word.back();
  // The closing "++" is not checked, and the length test keeps a bare "++++" as a word.
  return (first == '<' && last == '>') || (first == '[' && last == ']') ||
         (word.size() > 4 && word.rfind("++", 0) == 0);
}

// "read(2)" is the decoder's name for the second pronunciation of "read".
std::string withoutPronunciationMark(const std::string& word) {
  size_t open = word.find('(');
  // A mark at position 0 is kept, so "(2)" stays whole and no word becomes empty;
  // formatUtterance() relies on that when it reads word[0].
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

// Changes ASCII letters alone, which leaves the bytes of multi-byte UTF-8 characters intact.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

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

std::string formatUtterance(const std::string& hypothesis, bool punctuate, bool closed) {
  std::string text;
  for (std::string word : hypothesisWords(hypothesis)) {
    // An empty text marks the first word. Capitalising happens on the loop's own copy.
    if (punctuate && (text.empty() || isPronounI(word))) word[0] = upper(word[0]);
    if (!text.empty()) text += ' ';
    text += word;
  }
  if (punctuate && closed && !text.empty()) text += '.';
  return text;
}

}  // namespace speech::linux_backend
