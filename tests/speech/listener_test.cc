// The listening run after start-up: results into lines, stop, the grace
// timer and the one final line, on virtual time.
#include "speech/listener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/speech/speech_run.h"

namespace {

using fakes::ScriptedRecognition;
using speechtest::finalLine;
using speechtest::milliseconds;
using speechtest::partialLine;
using speechtest::readyLine;
using speechtest::SpeechRun;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;
using From = ScriptedRecognition::From;

ScriptedRecognition partial(int afterMs, const std::string& text, From from = From::taskStart) {
  return {from, milliseconds(afterMs), speech::RecognitionResult{text, false}, std::nullopt};
}
ScriptedRecognition final(int afterMs, const std::string& text, From from = From::taskStart) {
  return {from, milliseconds(afterMs), speech::RecognitionResult{text, true}, std::nullopt};
}
ScriptedRecognition failure(int afterMs, From from = From::taskStart) {
  return {from, milliseconds(afterMs), std::nullopt, "Recognition stopped"};
}
ScriptedRecognition withError(ScriptedRecognition call) {
  call.error = "Something went wrong";
  return call;
}
ScriptedRecognition neither(int afterMs) {
  return {From::taskStart, milliseconds(afterMs), std::nullopt, std::nullopt};
}

struct RunCase {
  const char* name;
  std::vector<ScriptedRecognition> recognition;
  std::optional<int> stopAtMs;     // a line on standard input at this time
  std::vector<std::string> lines;  // after the ready line
  int exitAtMs;
  bool engineStopped;
  friend std::ostream& operator<<(std::ostream& out, const RunCase& c) { return out << c.name; }
};

class Lifecycle : public testing::TestWithParam<RunCase> {};

// Runs the case to one millisecond before its expected exit (nothing final
// yet), then to the exit itself.
TEST_P(Lifecycle, EndsWithOneFinalLineAtTheRightTime) {
  const RunCase& c = GetParam();
  fakes::SpeechScript script;
  script.recognition = c.recognition;
  SpeechRun run(script);
  ASSERT_THAT(run.lines(), ElementsAre(readyLine("en-US")));
  if (c.stopAtMs) {
    run.advanceBy(milliseconds(*c.stopAtMs));
    run.sendStdinLine();
  }
  run.advanceBy(milliseconds(c.exitAtMs - 1) - run.scripted().queue().now());
  ASSERT_EQ(run.exitStatus(), std::nullopt) << "ended early";
  run.advanceBy(milliseconds(1));

  std::vector<std::string> expected = {readyLine("en-US")};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(run.lines(), expected);
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(run.exitTime(), milliseconds(c.exitAtMs));
  EXPECT_EQ(run.called("stop"), c.engineStopped);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Lifecycle,
    testing::Values(
        RunCase{"stopWithNothingHeardWaitsTheGrace", {}, 1000, {finalLine("")}, 3000, true},
        RunCase{"finalResultAfterStopBeatsTheTimer",
                {partial(300, "hello"), final(500, "Hello world.", From::endAudio)},
                1000,
                {partialLine("hello"), finalLine("Hello world.")},
                1500,
                true},
        RunCase{"graceEndsWithTheLatestPartial",
                {partial(300, "hello"), partial(600, "hello wor")},
                1000,
                {partialLine("hello"), partialLine("hello wor"), finalLine("hello wor")},
                3000,
                true},
        RunCase{"finalResultBeforeAnyStop",
                {partial(200, "Done"), final(400, "Done.")},
                std::nullopt,
                {partialLine("Done"), finalLine("Done.")},
                400,
                false},
        RunCase{"resultWithErrorIsJustAResult",
                {withError(partial(200, "still")), final(700, "still here")},
                std::nullopt,
                {partialLine("still"), finalLine("still here")},
                700,
                false},
        RunCase{"errorWithoutResultEndsWithTextSoFar",
                {partial(200, "so far"), failure(500)},
                std::nullopt,
                {partialLine("so far"), finalLine("so far")},
                500,
                false},
        RunCase{"errorBeforeAnyResultEndsEmpty",
                {failure(100)},
                std::nullopt,
                {finalLine("")},
                100,
                false},
        RunCase{"errorAfterStopBeatsTheTimer",
                {failure(250, From::endAudio)},
                1000,
                {finalLine("")},
                1250,
                true},
        RunCase{"neitherChangesNothing",
                {neither(100), neither(200)},
                500,
                {finalLine("")},
                2500,
                true},
        RunCase{"partialsCarryTheWholeText",
                {partial(100, "I"), partial(200, "I think"), partial(300, "I think, so"),
                 final(100, "I think, so I am.", From::endAudio)},
                1000,
                {partialLine("I"), partialLine("I think"), partialLine("I think, so"),
                 finalLine("I think, so I am.")},
                1100,
                true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Listener, FinalLineCarriesTheTextAsOfWhenItIsWritten) {
  // The final result and a later partial land in the same turn: the partial
  // is handled before the queued final-line block runs.
  fakes::SpeechScript script;
  script.recognition = {final(100, "first"), partial(100, "first and more")};
  SpeechRun run(script);
  run.advanceBy(milliseconds(100));
  EXPECT_THAT(run.lines(), ElementsAre(readyLine("en-US"), partialLine("first and more"),
                                       finalLine("first and more")));
  EXPECT_EQ(run.exitStatus(), 0);
}

TEST(Listener, WritesOneFinalLineHoweverOftenFinishRuns) {
  // Two finals and an error in one turn queue three final-line blocks; the
  // grace timer would add a fourth.
  fakes::SpeechScript script;
  script.recognition = {final(100, "one", From::endAudio), final(100, "two", From::endAudio),
                        failure(100, From::endAudio)};
  script.stdinClosed = true;
  SpeechRun run(script);
  run.advanceBy(milliseconds(100));
  EXPECT_EQ(run.exitStatus(), 0);
  // Look past the exit, as if it had returned: the blocks still queued and
  // the grace timer must write nothing more.
  run.scripted().queue().forgetExit();
  run.advanceBy(milliseconds(3000));
  EXPECT_THAT(run.lines(), ElementsAre(readyLine("en-US"), finalLine("two")));
  EXPECT_EQ(run.exitStatus(), std::nullopt);
}

TEST(Listener, StopEndsCaptureAndAudioButLeavesTheTaskRunning) {
  SpeechRun run({});
  run.advanceBy(milliseconds(500));
  run.sendStdinLine();
  std::vector<std::string> log = run.log();
  const auto stop = std::find(log.begin(), log.end(), "stop");
  ASSERT_NE(stop, log.end());
  EXPECT_THAT(std::vector<std::string>(stop, log.end()),
              ElementsAre("stop", "removeTap", "endAudio"));
  EXPECT_EQ(run.exitStatus(), std::nullopt);
}

TEST(Listener, TapOnlyAppendsToTheRequest) {
  SpeechRun run({});
  const std::vector<std::string> before = run.log();
  run.scripted().deliverAudio(1024);
  run.scripted().deliverAudio(1024);
  run.scripted().queue().runUntilIdle();
  EXPECT_EQ(run.scripted().appendedBuffers(), 2U);
  EXPECT_EQ(run.log(), before);
  EXPECT_THAT(run.lines(), ElementsAre(readyLine("en-US")));
}

TEST(Listener, ResultsKeepComingAfterStartUpReleasedTheRecognizer) {
  fakes::SpeechScript script;
  script.recognition = {partial(100, "after release")};
  SpeechRun run(script);
  EXPECT_THAT(run.log(), Contains("release en-US"));
  run.advanceBy(milliseconds(100));
  EXPECT_THAT(run.lines(), ElementsAre(readyLine("en-US"), partialLine("after release")));
  EXPECT_THAT(run.log(), Not(Contains("stop")));
}

}  // namespace
