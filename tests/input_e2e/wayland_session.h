// The tests' side of a private headless sway (tests/support/sway.sh): how
// to start clients as the compositor's user, run tuvane-input as the host
// does, and the two receivers, a probe window of ours and foot.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace e2e {

using support::ChildProcess;

using Lines = std::vector<std::string>;

// `argv` prefixed with the fixture's $TUVANE_RUN_AS, so that it runs as the
// compositor's user.
std::vector<std::string> asCompositorUser(std::vector<std::string> argv);
// A folder that user may write to ($TUVANE_RUN_DIR).
std::filesystem::path runDirectory();
// A copy of the program at `path` in `folder`, which that user can run even
// when the build folder is closed to it (a checkout under /root).
std::string stagedIn(const std::filesystem::path& folder, const std::string& path);

struct InjectorRun {
  int exitStatus = -1;
  std::string output;  // standard output and error together
};
// One run of tuvane-input fed `input`, as the compositor's user.
InjectorRun runInjector(const std::string& input, const std::vector<std::string>& environment = {});

// One JSON line of the "text" command.
std::string textCommand(const std::u8string& text);

// Runs swaymsg with `args` against the fixture's compositor; its exit status.
int swaymsg(const std::vector<std::string>& args);

// Our fullscreen probe window (wayland_probe).
class WaylandProbe {
 public:
  WaylandProbe();
  bool ready() const { return ready_; }
  // Runs tuvane-input on `commands` and returns every line the probe wrote
  // for it, in order.
  Lines deliver(const std::string& commands, const std::vector<std::string>& environment = {});

 private:
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
  int marks_ = 0;
};

// The user's own keyboard with a given layout (wayland_user_keyboard): the
// seat's keyboard, whose layout named keys are typed under.
class UserKeyboard {
 public:
  explicit UserKeyboard(const std::string& layout);
  bool ready() const { return ready_; }
  // Presses a key that types nothing, so that this keyboard is the seat's
  // active one again, as when the user last typed on it.
  void activate();

 private:
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

// foot running a shell that copies every byte it receives into a file: no
// line editing, no echo, Return arriving as a line feed.
class FootReceiver {
 public:
  FootReceiver();
  ~FootReceiver();
  bool ready() const;
  void clear();
  // What the terminal wrote once it reached `size` bytes, or stopped growing
  // for a few seconds.
  std::string receivedWhenAt(std::size_t size);

 private:
  std::filesystem::path file_;
  std::unique_ptr<ChildProcess> terminal_;
};

// The lines of `lines` that start with one of the words in `prefixes`.
Lines starting(const Lines& lines, const std::vector<std::string>& prefixes);

}  // namespace e2e
