// Reading lines: terminators, the last line without a line feed, repair of
// ill-formed UTF-8, and a long line.
#include "input/lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;

std::vector<std::string> readAll(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  std::vector<std::string> lines;
  if (file == nullptr) return lines;
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::rewind(file);
  input::LineReader reader(file);
  while (auto line = reader.next()) lines.emplace_back(*line);
  (void)std::fclose(file);
  return lines;
}

struct Split {
  std::string bytes;
  std::vector<std::string> lines;
};

class LineSplit : public ::testing::TestWithParam<Split> {};

TEST_P(LineSplit, GivesTheseLines) {
  EXPECT_THAT(readAll(GetParam().bytes), ElementsAreArray(GetParam().lines));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineSplit,
    ::testing::Values(Split{"", {}}, Split{"\n", {""}}, Split{"a\nb\n", {"a", "b"}},
                      Split{"a\nb", {"a", "b"}}, Split{"a\r\nb\r\n", {"a", "b"}},
                      Split{"a\r\r\n", {"a\r"}}, Split{"a\rb\n", {"a\rb"}},
                      Split{"\r\n\n", {"", ""}},
                      Split{std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
                      Split{"x\xFFy\n", {"x\xEF\xBF\xBDy"}}));

TEST(LongLine, IsReadWholeAmongShortOnes) {
  std::string longLine;
  longLine.resize(20'000'000, 'q');
  const auto lines = readAll("a\n" + longLine + "\nb");
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], longLine);
  EXPECT_EQ(lines[2], "b");
}

}  // namespace
