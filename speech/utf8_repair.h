// Text from outside the program (the command line) made valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace speech {

// The text with every maximal subpart of an ill-formed sequence replaced by
// one U+FFFD, the way Unicode recommends: "\xE2\x82(" becomes U+FFFD "(",
// "\xC0\xAF" becomes two U+FFFD. Valid UTF-8 comes back unchanged.
std::string repairUtf8(std::string_view text);

}  // namespace speech
