// A program under test running in the background: started in a directory with an environment,
// its standard output read line by line while it runs, stopped with a signal, waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyglass::testing {

class ChildProcess {
 public:
  // The child's standard output: a pipe this object reads, or one whose reading end is closed
  // from the start (as `program | head -c0` leaves it), so that every write to it fails.
  enum class Output { Read, Closed };

  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
               const std::map<std::string, std::optional<std::string>>& env = {},
               Output output = Output::Read);
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The first output line containing text, waiting up to timeout; nullopt when none came.
  std::optional<std::string> WaitForLine(const std::string& text,
                                         std::chrono::milliseconds timeout);
  // Sends signal (0: none) and waits up to timeout for the exit. The exit status, -1 when killed by
  // a signal, nullopt when still running.
  std::optional<int> Stop(int signal, std::chrono::milliseconds timeout);
  bool Running();
  // Everything read from standard output so far.
  const std::string& output() const { return out_; }

 private:
  void ReadAvailable(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string out_;
  std::optional<int> status_;
};

// The live processes named comm (as /proc shows it, at most 15 characters) below root; a dead
// one that its parent has not reaped yet does not count.
std::set<pid_t> Descendants(pid_t root, const std::string& comm);

// The pid of a live process named comm below root.
std::optional<pid_t> Descendant(pid_t root, const std::string& comm);

}  // namespace tallyglass::testing
