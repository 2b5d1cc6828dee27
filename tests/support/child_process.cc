/*
 * Runs a program over pipes and exchanges text with it without either side blocking the other. The
 * constructor forks and keeps the parent's pipe ends. Writing and reading both go through fill,
 * which polls the output streams and moves what is there into their buffers; the readers then take
 * lines or whole texts from those buffers. A descriptor or process id of -1 means closed or
 * already reaped, and the methods rely on that to avoid closing or signalling twice.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>

namespace support {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The child's environment, built before fork so that the child only has to
// exec.
std::vector<std::string> childEnvironment(const ChildOptions& options) {
  std::vector<std::string> result;
  if (options.inheritEnvironment) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      result.emplace_back(*entry);
    }
  }
  // Old entries go before the new one is added, so a name appears once and the last change wins.
  // "A=" sets A to empty, while "A" only removes it.
  for (const std::string& change : options.environment) {
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(result, [&](const std::string& entry) {
      // The "=" is part of the comparison, so changing HOME leaves HOMEDIR=x alone.
      return entry.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (change.find('=') != std::string::npos) {
      result.push_back(change);
    }
  }
  return result;
}

// The result points into the strings, which must outlive it and stay unmodified. The closing null
// is how exec finds the end.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  result.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    result.push_back(s.data());
  }
  result.push_back(nullptr);
  return result;
}

// Rounds toward zero, so less than a millisecond left counts as none; past the deadline it is
// negative.
milliseconds until(Clock::time_point deadline) {
  return std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
}

// A child ended by SIGKILL (9) gives 137.
int statusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = childEnvironment(options);
  const std::vector<char*> args = pointers(arguments);
  const std::vector<char*> envp = pointers(variables);
  std::array<int, 2> in{-1, -1};
  std::array<int, 2> out{-1, -1};
  std::array<int, 2> err{-1, -1};
  // The third pipe is opened only for separate errors; otherwise its ends stay -1 and are skipped
  // below.
  if (pipe(in.data()) != 0 || pipe(out.data()) != 0 ||
      (options.separateErrors && pipe(err.data()) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(options.separateErrors ? err[1] : out[1], STDERR_FILENO);
    // The child must drop its copy of in[1] too, or it would hold its own input open and never see
    // the end of it.
    for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) {
        close(fd);
      }
    }
    execvpe(args[0], args.data(), envp.data());
    // Reached only when exec fails, so a program that can't be started shows up as exit status
    // 127, not as an exception. _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
  }
  // While the parent held out[1] or err[1], reading would never reach the end of output.
  close(in[0]);
  close(out[1]);
  if (err[1] >= 0) {
    close(err[1]);
  }
  input_ = in[1];
  output_.fd = out[0];
  errors_.fd = err[0];
  // Writes wait in poll, not in write, so that output is read meanwhile.
  (void)fcntl(input_, F_SETFL, fcntl(input_, F_GETFL) | O_NONBLOCK);
  // A child that exits early must not end the test through SIGPIPE.
  (void)signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  closeInput();
  // Not positive once the child has been reaped, so a process id the system may have reused is
  // never signalled.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  closeStream(output_.fd);
  closeStream(errors_.fd);
}

void ChildProcess::closeStream(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// A partial write drops the bytes sent and goes round again. Empty input succeeds even after
// closeInput.
bool ChildProcess::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (input_ < 0) {
      return false;
    }
    const ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return false;  // EPIPE: the child closed its input
    }
    // The pipe is full: wait until it drains, reading the child's output in
    // the meantime, since a child blocked on a full output pipe stops reading.
    std::array<pollfd, 3> polled{pollfd{input_, POLLOUT, 0}, pollfd{output_.fd, POLLIN, 0},
                                 pollfd{errors_.fd, POLLIN, 0}};
    if (poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) {
      return false;
    }
    // A hang-up counts as well: fill then reads to the end and closes the stream, and poll ignores
    // its -1 from then on instead of returning at once each time.
    if ((polled[1].revents | polled[2].revents) != 0) {
      fill(milliseconds(0));
    }
  }
  return true;
}

void ChildProcess::closeInput() { closeStream(input_); }

// True means something happened, which may be just a stream ending, so callers loop and look
// again. Both streams are read whichever one is wanted, so the child can't stall on the other.
bool ChildProcess::fill(milliseconds timeout) {
  std::array<pollfd, 2> polled{pollfd{output_.fd, POLLIN, 0}, pollfd{errors_.fd, POLLIN, 0}};
  if ((polled[0].fd < 0 && polled[1].fd < 0) ||
      poll(polled.data(), polled.size(), static_cast<int>(timeout.count())) <= 0) {
    return false;
  }
  for (std::size_t i = 0; i < polled.size(); ++i) {
    if (polled[i].fd < 0 || polled[i].revents == 0) {
      continue;
    }
    Stream& stream = i == 0 ? output_ : errors_;
    std::array<char, 65536> chunk{};
    const ssize_t n = read(stream.fd, chunk.data(), chunk.size());
    if (n <= 0) {
      closeStream(stream.fd);
    } else {
      stream.buffered.append(chunk.data(), static_cast<std::size_t>(n));
    }
  }
  return true;
}

// The buffer is searched first, so a line already there is returned even with a zero timeout. A
// last piece without a line feed isn't returned but stays for readToEnd.
std::optional<std::string> ChildProcess::readLine(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto end = output_.buffered.find('\n');
    if (end != std::string::npos) {
      std::string line = output_.buffered.substr(0, end);
      output_.buffered.erase(0, end + 1);
      return line;
    }
    const milliseconds left = until(deadline);
    if (output_.fd < 0 || left.count() <= 0 || !fill(left)) {
      return std::nullopt;
    }
  }
}

std::string ChildProcess::readToEnd(milliseconds timeout) { return drain(output_, timeout); }

std::string ChildProcess::readErrors(milliseconds timeout) { return drain(errors_, timeout); }

// The deadline covers the whole loop, not each read. The swap empties the buffer, so text is
// handed out once, including what readLine left behind.
std::string ChildProcess::drain(Stream& stream, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (stream.fd >= 0) {
    const milliseconds left = until(deadline);
    if (left.count() <= 0 || !fill(left)) {
      break;
    }
  }
  std::string all;
  all.swap(stream.buffered);
  return all;
}

bool ChildProcess::running() {
  if (pid_ <= 0) {
    return false;
  }
  int raw = 0;
  // WNOHANG returns 0 while the child lives.
  if (waitpid(pid_, &raw, WNOHANG) != pid_) {
    return true;
  }
  pid_ = -1;
  status_ = statusOf(raw);
  return false;
}

// Nothing is read here, so a child blocked on a full output pipe won't exit: drain its output
// first. After a kill no status is stored, and a later call returns none as well.
std::optional<int> ChildProcess::wait(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (running()) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return std::nullopt;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  return status_;
}

}  // namespace support
