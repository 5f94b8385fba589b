// What a command-line program needs from the system around it: its arguments as UTF-8, standard
// streams that pass bytes unchanged, whether standard error can show a line that keeps changing,
// and the user's interrupt. On Linux the interrupt is SIGINT (and SIGTERM, which systemd stops a
// service with); on Windows it is Ctrl+C, Ctrl+Break or the console closing, which the system
// reports to a handler on a thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyglass::platform {

// Call first thing in main. Linux: a closed standard output is a failed write, not SIGPIPE.
// Windows: the console shows UTF-8, and standard output and error are binary, so that what a
// command writes (an export, a line feed) arrives as the same bytes as on Linux.
void PrepareConsole();

// The command line's arguments after the program name, as UTF-8. Windows hands argv over in the
// ANSI code page, so there they are taken from the wide command line instead.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Whether standard error is a terminal that can rewrite its line in place ("\r" and "\x1b[K").
// TERM=dumb says it can't. On Windows this turns the console's escape sequences on.
bool StderrRewritesLines();

// While it lives, the first interrupt calls on_interrupt once, on a thread of this object's or the
// system's (never inside a signal handler). After that the default handling is back, so a second
// interrupt ends the process at once. One at a time per process.
class InterruptHandler {
 public:
  explicit InterruptHandler(std::function<void()> on_interrupt);
  ~InterruptHandler();
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;

  // Whether the interrupt came.
  bool Interrupted() const;

  struct State;  // the platform's, opaque

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tallyglass::platform
