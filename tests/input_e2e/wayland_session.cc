#include "wayland_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace e2e {

using support::ChildProcess;

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::vector<std::string> asCompositorUser(std::vector<std::string> argv) {
  const char* prefix = std::getenv("TUVANE_RUN_AS");  // NOLINT(concurrency-mt-unsafe)
  std::vector<std::string> result;
  std::istringstream words(prefix != nullptr ? prefix : "");
  for (std::string word; words >> word;) {
    result.push_back(word);
  }
  result.insert(result.end(), argv.begin(), argv.end());
  return result;
}

std::filesystem::path runDirectory() {
  const char* dir = std::getenv("TUVANE_RUN_DIR");  // NOLINT(concurrency-mt-unsafe)
  if (dir == nullptr) {
    ADD_FAILURE() << "no TUVANE_RUN_DIR; run the test through tests/support/with.sh sway";
    std::abort();
  }
  return dir;
}

std::string stagedIn(const std::filesystem::path& folder, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path copy = folder / fs::path(path).filename();
  if (!fs::exists(copy)) {
    fs::copy_file(path, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  return copy.string();
}

InjectorRun runInjector(const std::string& input, const std::vector<std::string>& environment) {
  ChildProcess child(asCompositorUser({stagedIn(runDirectory(), TUVANE_INPUT)}),
                     {.environment = environment});
  child.write(input);
  child.closeInput();
  InjectorRun run;
  run.output = child.readToEnd(seconds(120));
  run.exitStatus = child.wait(seconds(120)).value_or(-1);
  return run;
}

std::string textCommand(const std::u8string& text) {
  std::string json = R"({"t":"text","text":")";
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

int swaymsg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child(asCompositorUser(argv));
  child.closeInput();
  const std::string output = child.readToEnd(seconds(30));
  const int status = child.wait(seconds(30)).value_or(-1);
  EXPECT_EQ(status, 0) << "swaymsg: " << output;
  return status;
}

WaylandProbe::WaylandProbe()
    : process_(std::make_unique<ChildProcess>(
          asCompositorUser({stagedIn(runDirectory(), WAYLAND_PROBE)}))) {
  // The pointer may enter the window before it is ready: those lines tell
  // nothing the tests check.
  std::optional<std::string> line;
  while (!ready_ && (line = process_->readLine(seconds(20)))) {
    ready_ = line->rfind("ready ", 0) == 0;
  }
  EXPECT_TRUE(ready_) << "probe: " << line.value_or("nothing");
}

Lines WaylandProbe::deliver(const std::string& commands,
                            const std::vector<std::string>& environment) {
  const InjectorRun run = runInjector(commands, environment);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "") << "tuvane-input must write nothing";
  // tuvane-input waits for the compositor before it exits, so everything it
  // caused has been sent to the probe before the probe's own round trip.
  const std::string mark = "mark " + std::to_string(++marks_);
  process_->write(mark + "\n");
  Lines lines;
  while (auto line = process_->readLine(seconds(30))) {
    if (*line == mark) {
      return lines;
    }
    lines.push_back(*line);
  }
  ADD_FAILURE() << "the probe never answered " << mark;
  return lines;
}

UserKeyboard::UserKeyboard(const std::string& layout)
    : process_(std::make_unique<ChildProcess>(
          asCompositorUser({stagedIn(runDirectory(), USER_KEYBOARD), layout}))) {
  const auto line = process_->readLine(seconds(20));
  ready_ = line == "ready";
  EXPECT_TRUE(ready_) << "user keyboard: " << line.value_or("nothing");
}

void UserKeyboard::activate() {
  process_->write("tap\n");
  EXPECT_EQ(process_->readLine(seconds(20)), "ok");
}

FootReceiver::FootReceiver()
    : file_(runDirectory() / ("received-" + std::to_string(getpid()) + ".txt")) {
  std::filesystem::remove(file_);
  terminal_ = std::make_unique<ChildProcess>(
      asCompositorUser(
          {"foot", "--working-directory=" + runDirectory().string(), "--", "sh", "-c",
           "stty -icanon -echo -isig -ixon -iexten icrnl; exec cat >> '" + file_.string() + "'"}),
      support::ChildOptions{.environment = {"LC_ALL=C.UTF-8", "HOME=" + runDirectory().string()}});
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while (!std::filesystem::exists(file_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  // The shell opens the file before foot has necessarily mapped its window
  // and taken the keyboard focus.
  std::this_thread::sleep_for(milliseconds(500));
}

FootReceiver::~FootReceiver() { std::filesystem::remove(file_); }

bool FootReceiver::ready() const { return std::filesystem::exists(file_); }

void FootReceiver::clear() { std::filesystem::resize_file(file_, 0); }

std::string FootReceiver::receivedWhenAt(std::size_t size) {
  std::uintmax_t last = 0;
  auto lastChange = std::chrono::steady_clock::now();
  for (;;) {
    const std::uintmax_t now = std::filesystem::file_size(file_);
    if (now >= size) {
      std::this_thread::sleep_for(milliseconds(200));  // anything extra shows up too
      return readFile(file_);
    }
    if (now != last) {
      last = now;
      lastChange = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastChange > seconds(5)) {
      return readFile(file_);
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}

Lines starting(const Lines& lines, const std::vector<std::string>& prefixes) {
  Lines kept;
  for (const std::string& line : lines) {
    for (const std::string& prefix : prefixes) {
      if (line.rfind(prefix + " ", 0) == 0 || line == prefix) {
        kept.push_back(line);
        break;
      }
    }
  }
  return kept;
}

}  // namespace e2e
