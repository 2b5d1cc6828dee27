/*
 * Runs the injector as a child process, builds the commands fed to it and collects what arrived on
 * the other side. Probe::deliver lets a run end, sends a numbered mark and takes the probe's lines
 * up to its answer, so no fixed delay is needed. TextReceiver has a terminal append its bytes to a
 * file instead: the file's existence means ready, its size shows progress.
 */
#include "display_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace e2e {

using std::chrono::milliseconds;
using std::chrono::seconds;

InjectorRun runToEnd(const std::vector<std::string>& argv, const std::string& input,
                     const std::vector<std::string>& environment, milliseconds timeout) {
  support::ChildProcess child(argv, {.environment = environment});
  child.write(input);
  // A child that reads its input to the end would not finish while this stays open, so it is
  // closed before the output is read.
  child.closeInput();
  InjectorRun run;
  run.output = child.readToEnd(timeout);
  // When wait yields no status, -1 stands in, so a check for 0 fails. Reading and waiting each get
  // the full timeout.
  run.exitStatus = child.wait(timeout).value_or(-1);
  return run;
}

std::string textCommand(const std::u8string& text) {
  std::string json = R"({"t":"text","text":")";
  // Works on UTF-8 bytes: those of a multibyte character are all 0x80 or above, so they match no
  // case and pass unchanged, while a"b becomes a\"b.
  for (char8_t c : text) {
    switch (c) {
      case u8'"':
        json += "\\\"";
        break;
      case u8'\\':
        json += "\\\\";
        break;
      case u8'\n':
        json += "\\n";
        break;
      case u8'\t':
        json += "\\t";
        break;
      default:
        json += static_cast<char>(c);
    }
  }
  return json + "\"}\n";
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string stagedIn(const std::filesystem::path& folder, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path copy = folder / fs::path(path).filename();
  // An existing copy is reused without comparing it with the source, so a folder kept across
  // builds would keep the old program.
  if (!fs::exists(copy)) {
    fs::copy_file(path, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  return copy.string();
}

Lines starting(const Lines& lines, const std::vector<std::string>& prefixes) {
  Lines kept;
  for (const std::string& line : lines) {
    for (const std::string& prefix : prefixes) {
      // The added space makes the match a whole word: "motion" keeps "motion 1 2" but not "motions
      // 1 2".
      if (line.rfind(prefix + " ", 0) == 0 || line == prefix) {
        kept.push_back(line);
        // A line matching two prefixes is still kept once.
        break;
      }
    }
  }
  return kept;
}

Lines Probe::deliver(const std::string& commands) {
  const InjectorRun run = runInjector(commands);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "") << "tuvane-input must write nothing";
  // The number grows with each call on this probe, so the answer to an earlier mark cannot end a
  // later delivery.
  const std::string mark = "mark " + std::to_string(++marks_);
  sendMark(marks_);
  Lines received;
  while (auto line = lines().readLine(seconds(30))) {
    if (*line == mark) {
      return received;
    }
    received.push_back(*line);
  }
  ADD_FAILURE() << "the probe never answered " << mark;
  return received;
}

TextReceiver::TextReceiver(const std::filesystem::path& file, std::vector<std::string> terminal,
                           const std::vector<std::string>& environment)
    : file_(file) {
  // A file left from an earlier run would make ready() true before the terminal is up.
  std::filesystem::remove(file_);
  // The shell opens the file only after stty has run, so once it exists the terminal modes have
  // been set. Appending matters for clear(): after truncation the next byte lands at offset 0, not
  // at the old position behind a gap.
  terminal.insert(terminal.end(), {"sh", "-c",
                                   "stty -icanon -echo -isig -ixon -iexten icrnl; exec cat >> '" +
                                       file_.string() + "'"});
  terminal_ = std::make_unique<support::ChildProcess>(
      terminal, support::ChildOptions{.environment = environment});
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  // Running out of time raises no error here; callers must check ready().
  while (!std::filesystem::exists(file_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
  }
}

TextReceiver::~TextReceiver() { std::filesystem::remove(file_); }

bool TextReceiver::ready() const { return std::filesystem::exists(file_); }

void TextReceiver::clear() { std::filesystem::resize_file(file_, 0); }

// How long the terminal may write nothing before the rest of the text counts
// as lost. It is a guard against waiting forever, not a speed limit: a
// terminal compiles every keymap the Wayland injector sends, and with the
// injector under AddressSanitizer on two cores at load 9 foot once wrote
// nothing for 5 s in the middle of the 5,000-character text, which failed a
// run whose typing was not at fault. A lost event still fails, later.
constexpr auto kQuietLimit = seconds(30);

std::string TextReceiver::receivedWhenAt(std::size_t size) {
  std::uintmax_t last = 0;
  auto lastChange = std::chrono::steady_clock::now();
  for (;;) {
    const std::uintmax_t now = std::filesystem::file_size(file_);
    if (now >= size) {
      std::this_thread::sleep_for(milliseconds(200));  // anything extra shows up too
      return readFile(file_);
    }
    // Any change in size restarts the quiet period, so slow but steady typing is never cut off. If
    // 4,990 of 5,000 bytes arrive and then nothing, the short text is returned and the caller's
    // comparison fails.
    if (now != last) {
      last = now;
      lastChange = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastChange > kQuietLimit) {
      return readFile(file_);
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}

std::vector<const DisplayServer*> displayServers() {
  std::vector<const DisplayServer*> servers;
#ifdef TUVANE_INPUT_X11
  servers.push_back(&x11Server());
#endif
#ifdef TUVANE_INPUT_WLROOTS
  servers.push_back(&waylandServer());
#endif
  return servers;
}

}  // namespace e2e
