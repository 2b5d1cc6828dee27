/*
 * Checks the load payload in both directions without a socket: what encodeLoad writes must come
 * back equal from decodeLoad, and malformed payloads must yield nothing.
 */
#include "speech/linux/recognizer/recognizer_wire.h"

#include <gtest/gtest.h>

namespace speech::linux_backend::wire {
namespace {

using namespace std::string_literals;

TEST(RecognizerWireTest, ALoadMessageCarriesTheEnginesReferenceWhole) {
  // The first load has a space in a path, which must not split the field; the second has no files
  // and an empty language, both of which are valid.
  const Load loads[] = {
      {{"engine", {"/a/en-us", "/a/en us.lm.bin", "/a/x.dict"}, "en-US"}, {true}},
      {{"other", {}, ""}, {false}},
  };
  for (const Load& load : loads) {
    SCOPED_TRACE(load.model.engine);
    auto decoded = decodeLoad(encodeLoad(load));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->model.engine, load.model.engine);
    EXPECT_EQ(decoded->model.files, load.model.files);
    EXPECT_EQ(decoded->model.language, load.model.language);
    EXPECT_EQ(decoded->style.punctuate, load.style.punctuate);
  }
}

TEST(RecognizerWireTest, ALoadMessageOfAnotherShapeIsRefused) {
  // The s suffix keeps the embedded NULs; a plain C string would stop at the first one.
  for (const std::string& payload : {
           ""s,
           "engine\0en-US\0"s,            // no style
           "engine\0en-US\0x\0"s,         // an unknown style
           "\0en-US\0p\0"s,               // no engine
           "engine\0en-US\0p\0/a/file"s,  // a file without its end
       }) {
    EXPECT_FALSE(decodeLoad(payload)) << payload;
  }
}

}  // namespace
}  // namespace speech::linux_backend::wire
