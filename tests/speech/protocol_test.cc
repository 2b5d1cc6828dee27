/*
 * Checks the bytes that leave the program for ready, text and error events: one JSON object and a
 * line feed, or nothing when the text is not valid UTF-8. A test that looks at output creates a
 * CapturedLines first, calls emit, fail or emitFinalAndExit, and then compares what was captured.
 * Parameterised tables supply whole lines, escapes and ill-formed text. The exit tests rely on the
 * scripted platform throwing ProcessExit where a real process would end, so they can go on to read
 * the status and the output. The last test has many threads emit at once and looks for torn lines.
 */
#include "speech/protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/scripted_speech.h"
#include "tests/speech/captured_lines.h"

namespace {

using speech::Event;
using speechtest::CapturedLines;

// One event and the line it must become. The stream operator gives GoogleTest a short name to
// print for the parameter; without it a failure would show a dump of the object's bytes.
struct LineCase {
  const char* name;
  Event event;
  std::string bytes;  // the whole line, line feed included
  friend std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }
};

// Expected bytes are spelled out by hand (arrow as E2 86 92) so that a typo in
// the catalogue's constants shows here.
std::vector<LineCase> lineCases() {
  namespace m = speech::messages;
  const std::string arrow = "\xE2\x86\x92";
  const std::string s(m::speechOff);
  return {
      {"ready", speech::readyEvent("en-US"), "{\"ready\":true,\"locale\":\"en-US\"}\n"},
      {"partial", speech::textEvent("hello there", false),
       "{\"text\":\"hello there\",\"final\":false}\n"},
      {"final", speech::textEvent("Hello there.", true),
       "{\"text\":\"Hello there.\",\"final\":true}\n"},
      {"finalEmpty", speech::textEvent("", true), "{\"text\":\"\",\"final\":true}\n"},
      {"speechOff", speech::errorEvent("denied", std::string(m::speechOff)),
       "{\"error\":\"Speech recognition is off for Tuvane: turn it on in System Settings " + arrow +
           " Privacy & Security " + arrow + " Speech Recognition\",\"code\":\"denied\"}\n"},
      {"speechNotAllowed", speech::errorEvent("denied", std::string(m::speechNotAllowed)),
       "{\"error\":\"Speech recognition wasn't allowed\",\"code\":\"denied\"}\n"},
      {"microphoneOff", speech::errorEvent("denied", std::string(m::microphoneOff)),
       "{\"error\":\"Tuvane can't use the microphone: turn it on in System Settings " + arrow +
           " Privacy & Security " + arrow + " Microphone\",\"code\":\"denied\"}\n"},
      {"unavailable",
       speech::errorEvent("unavailable", "sv-SE" + std::string(m::unavailableSuffix)),
       "{\"error\":\"sv-SE can't be recognised on this Mac without sending audio away. Add it in "
       "System Settings " +
           arrow + " Keyboard " + arrow +
           " Dictation (Languages), then try again.\",\"code\":\"unavailable\"}\n"},
      {"noMic", speech::errorEvent("no-mic", std::string(m::noMicrophone)),
       "{\"error\":\"No microphone found\",\"code\":\"no-mic\"}\n"},
      {"failed", speech::errorEvent("failed", std::string(m::startFailedPrefix) + "Device busy"),
       "{\"error\":\"The microphone couldn't start: Device busy\",\"code\":\"failed\"}\n"},
  };
}

class LineBytes : public testing::TestWithParam<LineCase> {};

// The comparison covers the whole capture, so a missing line feed, a second one or a stray extra
// line fails just as a wrong character does.
TEST_P(LineBytes, EmitWritesExactlyTheLine) {
  const CapturedLines captured;
  speech::emit(GetParam().event);
  EXPECT_EQ(captured.bytes(), GetParam().bytes);
}

// The row's name becomes part of the test's name, so it must be unique within the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryKindAndCatalogueRow, LineBytes, testing::ValuesIn(lineCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct EscapeCase {
  const char* name;
  std::string text;
  std::string encoded;  // the JSON string literal, quotes included
  friend std::ostream& operator<<(std::ostream& out, const EscapeCase& c) { return out << c.name; }
};

class TextEscaping : public testing::TestWithParam<EscapeCase> {};

// Escaping is tested through encodeLine, which returns the object without the line feed that emit
// writes after it. That is why no line feed at all may appear in the result here.
TEST_P(TextEscaping, StringIsEncodedOnOneLine) {
  const std::optional<std::string> line =
      speech::encodeLine(speech::textEvent(GetParam().text, false));
  // Must be an ASSERT: the lines below dereference the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "{\"text\":" + GetParam().encoded + ",\"final\":false}");
  // A reader splits the output at line feeds, so a raw one inside the text would cut one event
  // into two broken ones. The row lineBreaks puts both characters in the text to prove they come
  // out as escapes.
  EXPECT_EQ(line->find('\n'), std::string::npos);
  EXPECT_EQ(line->find('\r'), std::string::npos);
}

// Literals are split after some hex escapes because such an escape swallows every hex digit that
// follows: "\x07" directly before "esc" would be read as \x07e. The length 15 in otherControls is
// needed because the text holds a NUL, at which a plain C string would end: 8 bytes up to \x07, 4
// up to \x1b and 3 up to \x1f. The solidus is escaped although JSON also allows it bare, while DEL
// and everything beyond ASCII pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rfc8259AndSolidus, TextEscaping,
    testing::Values(EscapeCase{"quotationMark", "say \"hi\"", R"("say \"hi\"")"},
                    EscapeCase{"reverseSolidus", R"(C:\dir)", R"("C:\\dir")"},
                    EscapeCase{"solidus", "and/or 1/2", R"("and\/or 1\/2")"},
                    EscapeCase{"lineBreaks", "one\ntwo\r\nthree", R"("one\ntwo\r\nthree")"},
                    EscapeCase{"shortForms", "a\tb\bc\fd", R"("a\tb\bc\fd")"},
                    EscapeCase{"otherControls",
                               std::string("nul\0bel\x07"
                                           "esc\x1b"
                                           "us\x1f",
                                           15),
                               R"("nul\u0000bel\u0007esc\u001bus\u001f")"},
                    EscapeCase{"deleteIsNotAControlToEscape",
                               "a\x7f"
                               "b",
                               "\"a\x7f"
                               "b\""},
                    EscapeCase{"accented",
                               "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                               "e",
                               "\"Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                               "e\""},
                    EscapeCase{"eastAsian",
                               "\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x82\xE3\x81\x93\xE3\x82\x93",
                               "\"\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x82\xE3\x81\x93\xE3\x82\x93\""},
                    EscapeCase{"astralAndLineSeparator", "\xF0\x9F\x8E\xA4\xE2\x80\xA8",
                               "\"\xF0\x9F\x8E\xA4\xE2\x80\xA8\""},
                    EscapeCase{"empty", "", R"("")"}),
    [](const auto& info) { return std::string(info.param.name); });

class InvalidUtf8 : public testing::TestWithParam<std::string> {};

// Ill-formed text drops the whole line; nothing is replaced or cut short. An unfinished sequence
// is tried in two places: "\xC3" is followed by a space in the emitted text, a bad continuation,
// and stands last in the text given to encodeLine, a truncation.
TEST_P(InvalidUtf8, NothingIsWritten) {
  const CapturedLines captured;
  speech::emit(speech::textEvent("before " + GetParam() + " after", false));
  EXPECT_FALSE(speech::encodeLine(speech::textEvent(GetParam(), true)).has_value());
  EXPECT_EQ(captured.bytes(), "");
}

INSTANTIATE_TEST_SUITE_P(IllFormedSequences, InvalidUtf8,
                         testing::Values(std::string("\xFF"),          // never a UTF-8 byte
                                         std::string("\xC3"),          // truncated at the end
                                         std::string("\xC3(x"),        // bad continuation
                                         std::string("\x80"),          // lone continuation
                                         std::string("\xC0\xAF"),      // overlong solidus
                                         std::string("\xE0\x80\xAF"),  // overlong, three bytes
                                         std::string("\xED\xA0\x80"),  // UTF-16 surrogate
                                         std::string("\xF4\x90\x80\x80")));  // above U+10FFFF

// The scripted exit throws, so control must leave fail through the catch block. Reaching FAIL
// means that fail came back to its caller, which would let a failed start-up carry on.
TEST(Exits, FailWritesTheErrorLineThenExitsWithOne) {
  const CapturedLines captured;
  fakes::ScriptedPlatform platform({});
  try {
    speech::fail(platform, "no-mic", "No microphone found");
    FAIL() << "fail returned";
  } catch (const fakes::ProcessExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(captured.bytes(), "{\"error\":\"No microphone found\",\"code\":\"no-mic\"}\n");
}

// The status must not depend on the line being written: a final text that cannot be encoded still
// exits with 0, and an error message that cannot be encoded still exits with 1. Both calls share
// one capture, which must be empty at the end.
TEST(Exits, StatusFollowsAlsoWhenTheLineCannotBeEncoded) {
  const CapturedLines captured;
  fakes::ScriptedPlatform platform({});
  try {
    speech::emitFinalAndExit(platform, "\xFF");
    FAIL() << "the final line returned";
  } catch (const fakes::ProcessExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  try {
    speech::fail(platform, "failed", std::string(speech::messages::startFailedPrefix) + "\xC3");
    FAIL() << "fail returned";
  } catch (const fakes::ProcessExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(captured.bytes(), "");
}

// Each of the 16 threads repeats its own letter, from 'a' to 'p', eight times, so a line mixed
// from two threads matches no expected string. The count catches lost or split lines: 16 times
// 20000 makes 320000.
TEST(Emit, LinesFromManyThreadsNeverInterleave) {
  const CapturedLines captured;
  constexpr int threadCount = 16;
  constexpr int linesEach = 20000;
  std::vector<std::thread> writers;
  std::set<std::string> expected;
  for (int t = 0; t < threadCount; ++t) {
    // Many short lines make a torn write likely if text and line feed were apart.
    const std::string text = std::string(8, static_cast<char>('a' + t));
    expected.insert("{\"text\":\"" + text + "\",\"final\":false}");
    // The text is captured by copy because the loop's own string is gone before the thread has
    // finished. The set of expected lines is filled while earlier writers already run, but only
    // this thread touches it.
    writers.emplace_back([text] {
      for (int i = 0; i < linesEach; ++i) {
        speech::emit(speech::textEvent(text, false));
      }
    });
  }
  // All writers must be done before the capture is read, or the count below would be taken too
  // early.
  for (std::thread& writer : writers) {
    writer.join();
  }
  const std::vector<std::string> lines = captured.lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(threadCount * linesEach));
  for (const std::string& line : lines) {
    // An ASSERT stops at the first bad line; an EXPECT could print a failure for each of 320000
    // lines.
    ASSERT_TRUE(expected.count(line) == 1) << line;
  }
}

}  // namespace
