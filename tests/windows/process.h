// Windows programs run by the tests: started with UTF-8 arguments in a working directory, with
// changes to the environment, their standard output and error collected while they run. A
// program started with a console of its own can be sent Ctrl+C the way a user at that console
// sends it (standard output and error still come here).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyglass::testing {

// Environment changes: a value to set, or nullopt to remove the variable.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

class WindowsProcess {
 public:
  enum class Console { Inherited, Own };

  // Starts argv[0] (a path) with the rest as its arguments; throws when it can't be started.
  WindowsProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                 const EnvChanges& env = {}, Console console = Console::Inherited);
  ~WindowsProcess();  // ends a program that still runs
  WindowsProcess(const WindowsProcess&) = delete;
  WindowsProcess& operator=(const WindowsProcess&) = delete;

  // Waits up to timeout for text to appear on standard error; whether it did.
  bool WaitForError(const std::string& text, std::chrono::milliseconds timeout);
  // Presses Ctrl+C at the program's own console (Console::Own). This process ignores Ctrl+C from
  // then on, as it joins that console to send it.
  void Interrupt();
  // Waits up to timeout for the end: the exit code, nullopt when it still runs.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  std::string out() const;
  std::string err() const;
  // The process's id and its creation time (the system's FILETIME as one number).
  unsigned long id() const;
  unsigned long long created() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct WindowsRun {
  int exit_code = -1;  // -1 when it had to be ended after the time-out
  std::string out, err;
};

// Runs a program to its end (at most timeout).
WindowsRun RunWindows(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                      const EnvChanges& env = {},
                      std::chrono::milliseconds timeout = std::chrono::minutes(2));

}  // namespace tallyglass::testing
