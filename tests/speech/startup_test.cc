// Start-up as the shipped entry runs it: the command line, the two
// permissions in order, the recognizer, the ready line and the stop watcher.
#include "speech/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/speech/speech_run.h"

namespace {

using speechtest::errorLine;
using speechtest::readyLine;
using speechtest::SpeechRun;
using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::Not;

// The three UTF-8 bytes of U+2192. It has to stand above the messages built from it, since objects
// at namespace scope are initialized in the order a file defines them.
const std::string arrow = "\xE2\x86\x92";
const std::string speechOff =
    "Speech recognition is off for Tuvane: turn it on in System Settings " + arrow +
    " Privacy & Security " + arrow + " Speech Recognition";
const std::string notAllowed = "Speech recognition wasn't allowed";
const std::string microphoneOff =
    "Tuvane can't use the microphone: turn it on in System Settings " + arrow +
    " Privacy & Security " + arrow + " Microphone";
// Begins with a space because the requested locale is put straight in front of it. An empty
// request therefore gives a message that starts with that space.
const std::string unavailableTail =
    " can't be recognised on this Mac without sending audio away. Add it in System Settings " +
    arrow + " Keyboard " + arrow + " Dictation (Languages), then try again.";

using Status = speech::SpeechAuthorization;

// One row of the permission table: what the fake platform answers and what start-up must do with
// it. The name becomes the test's suffix, so it has to be unique and made of letters, digits or
// underscores.
struct PermissionCase {
  const char* name;
  speech::SpeechAuthorization speechStatus;
  bool microphone;
  std::string message;  // empty: start-up gets through to the ready line
  // Kept apart from the message, since a refused microphone has been asked for and still ends in
  // an error.
  bool microphoneAsked;
  // Makes a failing row print its name; without it gtest falls back to dumping the struct's bytes.
  friend std::ostream& operator<<(std::ostream& out, const PermissionCase& c) {
    return out << c.name;
  }
};

class Permissions : public testing::TestWithParam<PermissionCase> {};

// The log and the lines are read straight after the run is built, so start-up has by then either
// reached the ready line or ended. A refusal must leave no trace of the steps that follow the
// permissions.
TEST_P(Permissions, SpeechIsAskedFirstAndARefusalEndsStartUp) {
  const PermissionCase& c = GetParam();
  fakes::SpeechScript script;
  script.speechStatus = c.speechStatus;
  script.microphoneGranted = c.microphone;
  SpeechRun run(script);

  std::vector<std::string> asked;
  for (const std::string& call : run.log()) {
    // A search held to position 0 is a prefix test: it keeps requestSpeechAuthorization and passes
    // over makeRecognitionRequest, where the word comes later and with a capital.
    if (call.rfind("request", 0) == 0) {
      asked.push_back(call);
    }
  }
  std::vector<std::string> expected = {"requestSpeechAuthorization [worker]"};
  if (c.microphoneAsked) {
    expected.emplace_back("requestMicrophoneAccess [worker]");
  }
  // Comparing whole vectors checks order, count and absence together, so a microphone request
  // after a refused speech status fails here.
  EXPECT_EQ(asked, expected);

  if (c.message.empty()) {
    EXPECT_THAT(run.lines(), ElementsAre(readyLine("en-US")));
    // No exit status means the program is still listening, which is how a successful start-up
    // looks.
    EXPECT_EQ(run.exitStatus(), std::nullopt);
    return;
  }
  EXPECT_THAT(run.lines(), ElementsAre(errorLine("denied", c.message)));
  EXPECT_EQ(run.exitStatus(), 1);
  // These three stand for the recognizer, the microphone and the stop watcher.
  EXPECT_FALSE(run.called("makeRecognizer en-US"));
  EXPECT_FALSE(run.called("inputFormat"));
  EXPECT_FALSE(run.called("readLine [worker]"));
}

// The rows that fail on speech keep the microphone granted, so the error can only come from the
// speech status. The statuses 7 and -1 have to land on the same message as notDetermined, not on
// the one for denied and restricted.
INSTANTIATE_TEST_SUITE_P(
    StatusesAndAnswers, Permissions,
    testing::Values(
        PermissionCase{"notDetermined", Status::notDetermined, true, notAllowed, false},
        PermissionCase{"denied", Status::denied, true, speechOff, false},
        PermissionCase{"restricted", Status::restricted, true, speechOff, false},
        // A status the platform added after this program was built.
        PermissionCase{"unknownStatus", static_cast<Status>(7), true, notAllowed, false},
        PermissionCase{"negativeStatus", static_cast<Status>(-1), true, notAllowed, false},
        PermissionCase{"microphoneRefused", Status::authorized, false, microphoneOff, true},
        PermissionCase{"bothGranted", Status::authorized, true, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartUp, RunsItsStepsInOrderThenWaitsOnStandardInput) {
  SpeechRun run({});
  EXPECT_THAT(run.lines(), ElementsAre(readyLine("en-US")));
  EXPECT_EQ(run.exitStatus(), std::nullopt);
  // The watcher's read runs on its own thread, so it is checked apart.
  std::vector<std::string> mainSteps = run.log();
  // Checked before the erase, which would pass silently over a missing entry. The erase drops
  // every equal entry, so the number of reads is left to StandardInputIsReadOnce.
  EXPECT_THAT(mainSteps, Contains("readLine [worker]"));
  std::erase(mainSteps, "readLine [worker]");
  // The exact sequence matters: each permission request follows its own detachThread, the
  // microphone is asked for only after speech, and the three request settings come before the tap,
  // the engine start and the task. The last detachThread comes after the task, so the watcher
  // starts once listening is set up.
  EXPECT_THAT(mainSteps, ElementsAre("makeAudioEngine", "makeRecognitionRequest", "detachThread",
                                     "requestSpeechAuthorization [worker]", "detachThread",
                                     "requestMicrophoneAccess [worker]", "makeRecognizer en-US",
                                     "shouldReportPartialResults true",
                                     "requiresOnDeviceRecognition true", "addsPunctuation true",
                                     "inputFormat", "installTap 1024 frames, 1 channels", "prepare",
                                     "start", "task en-US", "detachThread", "release en-US"));
}

// With two answers to each request, a second speech answer that got through would ask for the
// microphone again, and a second microphone answer would start the engine again. The two counts
// cover one case each.
TEST(StartUp, AnswersArrivingTwiceResumeStartUpOnce) {
  fakes::SpeechScript script;
  script.answersPerRequest = 2;
  SpeechRun run(script);
  EXPECT_THAT(run.lines(), ElementsAre(readyLine("en-US")));
  const std::vector<std::string> log = run.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "requestMicrophoneAccess [worker]"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "start"), 1);
}

// One row of the command-line table. The arguments leave out the program name, and the expected
// line is either a ready line or an error line, so both outcomes share one test.
struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  std::string currentLocale;
  std::vector<fakes::ScriptedLocale> locales;
  std::string line;
  friend std::ostream& operator<<(std::ostream& out, const ArgumentCase& c) {
    return out << c.name;
  }
};

class CommandLine : public testing::TestWithParam<ArgumentCase> {};

// Matching the full list of lines also shows that nothing is printed besides the one expected
// line.
TEST_P(CommandLine, SettlesTheRequestedLocale) {
  fakes::SpeechScript script;
  script.currentLocale = GetParam().currentLocale;
  script.locales = GetParam().locales;
  SpeechRun run(script, GetParam().args);
  EXPECT_THAT(run.lines(), ElementsAre(GetParam().line));
}

// The sv-SE entry is listed but has its second flag false, and the rows asking for it expect an
// error: being in the list isn't enough.
const std::vector<fakes::ScriptedLocale> someLocales = {
    {"en-GB", "en"}, {"en-US", "en"}, {"fr-FR", "fr"}, {"sv-SE", "sv", true, false, ""}};

// An empty argument still counts as given; falling back to the current en-US would have produced a
// ready line. In the ill-formed row, FF becomes one U+FFFD and the cut-off E2 82 another. The
// unlisted en-AU settles on en-US, although en-GB comes earlier in the list and is the current
// locale. For en_US the ready line carries the recognizer's en-US, not the spelling requested.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(
        ArgumentCase{"noArgumentUsesCurrentLocale", {}, "en-GB", someLocales, readyLine("en-GB")},
        ArgumentCase{"firstArgumentWins", {"fr-FR"}, "en-GB", someLocales, readyLine("fr-FR")},
        ArgumentCase{"extraArgumentsIgnored",
                     {"fr-FR", "en-GB", "--verbose"},
                     "en-US",
                     someLocales,
                     readyLine("fr-FR")},
        ArgumentCase{"emptyArgumentIsNotTheCurrentLocale",
                     {""},
                     "en-US",
                     someLocales,
                     errorLine("unavailable", unavailableTail)},
        ArgumentCase{"unavailableNamesTheRequestedLocale",
                     {"sv-SE"},
                     "en-US",
                     someLocales,
                     errorLine("unavailable", "sv-SE" + unavailableTail)},
        // Bytes that are not UTF-8 would make the line impossible to encode.
        ArgumentCase{"illFormedArgumentIsRepairedForTheErrorLine",
                     {"sv\xFF-SE\xE2\x82"},
                     "en-US",
                     someLocales,
                     errorLine("unavailable", "sv\xEF\xBF\xBD-SE\xEF\xBF\xBD" + unavailableTail)},
        ArgumentCase{"readyNamesTheFallback", {"en-AU"}, "en-GB", someLocales, readyLine("en-US")},
        ArgumentCase{"readyNamesTheRecognizersOwnSpelling",
                     {"en_US"},
                     "en-GB",
                     {{"en_US", "en", true, true, "en-US"}},
                     readyLine("en-US")}),
    [](const auto& info) { return std::string(info.param.name); });

// Both permissions are granted by default here, so the locale alone ends the run, before the input
// format is read and before the watcher starts.
TEST(StartUp, UnavailableEndsBeforeTheMicrophoneIsTouched) {
  SpeechRun run({}, {"sv-SE"});
  EXPECT_EQ(run.exitStatus(), 1);
  EXPECT_THAT(run.lines(), ElementsAre(errorLine("unavailable", "sv-SE" + unavailableTail)));
  EXPECT_THAT(run.log(), Not(Contains("inputFormat")));
  EXPECT_THAT(run.log(), Not(Contains("readLine [worker]")));
}

TEST(StartUp, EngineStartFailureIsReportedWithItsDescription) {
  fakes::SpeechScript script;
  // The quotes go in bare and are expected back with a backslash before each, as the raw string
  // below spells them out.
  script.startError = "The device \"Built-in\" is busy";
  SpeechRun run(script);
  EXPECT_EQ(run.exitStatus(), 1);
  EXPECT_THAT(run.lines(),
              ElementsAre(errorLine(
                  "failed", R"(The microphone couldn't start: The device \"Built-in\" is busy)")));
  // Nothing is undone and nothing more is set up.
  EXPECT_THAT(run.log(), IsSupersetOf({"installTap 1024 frames, 1 channels", "prepare", "start"}));
  EXPECT_THAT(run.log(), Not(Contains("removeTap")));
  // With no task and no read of standard input, the failed start is shown to end start-up on the
  // spot.
  EXPECT_THAT(run.log(), Not(Contains("task en-US")));
  EXPECT_THAT(run.log(), Not(Contains("readLine [worker]")));
}

// The input format has to be read to learn that there are no channels, so that step is expected
// while the tap and what follows it are not.
TEST(StartUp, NoChannelsFailsBeforeTheTapAndTheEngine) {
  fakes::SpeechScript script;
  script.channels = 0;
  SpeechRun run(script);
  EXPECT_EQ(run.exitStatus(), 1);
  EXPECT_THAT(run.lines(), ElementsAre(errorLine("no-mic", "No microphone found")));
  const std::vector<std::string> log = run.log();
  EXPECT_THAT(log, Contains("inputFormat"));
  // Contains compares whole entries, so the tap has to be spelled with 0 channels, the way this
  // script would log it.
  for (const char* never : {"installTap 1024 frames, 0 channels", "prepare", "start", "task en-US",
                            "readLine [worker]"}) {
    EXPECT_THAT(log, Not(Contains(never)));
  }
}

// End of input counts as a request to stop. The audio is torn down at once, but the final line and
// exit status 0 appear only after the fake clock has moved on by 2000 ms.
TEST(StartUp, StandardInputClosedFromTheStartStopsRightAfterReady) {
  fakes::SpeechScript script;
  script.stdinClosed = true;
  SpeechRun run(script);
  EXPECT_THAT(run.lines(), ElementsAre(readyLine("en-US")));
  EXPECT_THAT(run.log(), IsSupersetOf({"stop", "removeTap", "endAudio"}));
  run.advanceBy(speechtest::milliseconds(2000));
  EXPECT_THAT(run.lines(), ElementsAre(readyLine("en-US"), speechtest::finalLine("")));
  EXPECT_EQ(run.exitStatus(), 0);
}

TEST(StartUp, ReadyLineThatCannotBeEncodedStillArmsTheWatcher) {
  fakes::SpeechScript script;
  // The last field is the spelling the recognizer reports, and FF can't occur in UTF-8. Unlike a
  // bad argument it isn't repaired: the ready line is dropped and start-up carries on, so a line
  // on standard input can still stop the run.
  script.locales = {{"en-US", "en", true, true, "en-\xFF"}};
  SpeechRun run(script);
  EXPECT_THAT(run.lines(), ElementsAre());
  EXPECT_THAT(run.log(), Contains("readLine [worker]"));
  run.sendStdinLine();
  run.advanceBy(speechtest::milliseconds(2000));
  EXPECT_THAT(run.lines(), ElementsAre(speechtest::finalLine("")));
  EXPECT_EQ(run.exitStatus(), 0);
}

// The first line settles the stop; the watcher must neither go back for another read nor stop a
// second time.
TEST(StartUp, StandardInputIsReadOnce) {
  SpeechRun run({});
  run.sendStdinLine();
  run.advanceBy(speechtest::milliseconds(2000));
  const std::vector<std::string> log = run.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "readLine [worker]"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "stop"), 1);
  EXPECT_EQ(run.exitStatus(), 0);
}

// The fake platform throws ProcessExit where a real process would end, so the exception is the
// expected way out and a plain return is a failure. Input is closed from the start because
// listenerMain holds this thread and the test couldn't send a line later.
TEST(ListenerMain, ServesTheQueueUntilTheProcessExits) {
  const speechtest::CapturedLines captured;
  fakes::SpeechScript script;
  script.stdinClosed = true;
  fakes::ScriptedPlatform platform(script);
  const char* argv[] = {"tuvane-speech", "en-US"};
  try {
    speech::listenerMain(platform, 2, argv);
    FAIL() << "listenerMain returned";
  } catch (const fakes::ProcessExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_THAT(captured.lines(), ElementsAre(readyLine("en-US"), speechtest::finalLine("")));
  // The fake clock shows that the exit comes at 2000 ms exactly, which is why the other tests
  // advance by that much.
  EXPECT_EQ(platform.queue().now(), speechtest::milliseconds(2000));
}

}  // namespace
