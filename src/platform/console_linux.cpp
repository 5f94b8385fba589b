#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/console.h"

namespace tallyglass::platform {
namespace {

// The signal handler's end of a pipe to the watcher thread. Never closed: a handler still
// running on another thread as the watcher ends must not write into a reused descriptor.
int g_signalPipe[2] = {-1, -1};

extern "C" void OnInterruptSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

void RestoreDefaults() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

void PrepareConsole() { std::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool StderrRewritesLines() {
  const char* term = std::getenv("TERM");
  return ::isatty(STDERR_FILENO) == 1 && !(term && std::string_view(term) == "dumb");
}

// The handler only writes to a pipe; the watcher thread does the rest.
struct InterruptHandler::State {
  explicit State(std::function<void()> f) : on_interrupt(std::move(f)) {}
  std::function<void()> on_interrupt;
  std::atomic<bool> interrupted{false};
  std::thread watcher;
};

InterruptHandler::InterruptHandler(std::function<void()> on_interrupt)
    : state_(std::make_unique<State>(std::move(on_interrupt))) {
  if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
  State* state = state_.get();
  state->watcher = std::thread([state] {
    unsigned char byte = 0;
    while (true) {
      ssize_t n = ::read(g_signalPipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || byte == 0) return;  // 0: the handler ends
      RestoreDefaults();
      if (!state->interrupted.exchange(true)) state->on_interrupt();
    }
  });
  // Set even where the signals came ignored (a background job of a script): the command is
  // meant to be stopped, and systemd stops it with SIGTERM.
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

InterruptHandler::~InterruptHandler() {
  RestoreDefaults();
  if (state_->watcher.joinable()) {
    const unsigned char stop = 0;
    while (::write(g_signalPipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    state_->watcher.join();
  }
}

bool InterruptHandler::Interrupted() const { return state_->interrupted.load(); }

}  // namespace tallyglass::platform
