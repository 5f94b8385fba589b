// The process-wide JSON-lines log. One event is one line:
//   {"level":"error","error":"...","time":"2025-01-31 14:05:09 +08:00","message":"..."}
// Fields keep the order in which they were added; "message" is left out when empty. Each line
// goes to the log file with one write, then the same bytes to standard output. Safe for use from
// any thread; lines never interleave. A panic-level event ends the process after its line.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "util/result.h"

namespace tallyglass::logger {

enum class Level { Trace, Debug, Info, Warn, Error, Fatal, Panic };

// Local time as "2006-01-02 15:04:05 -07:00", with "Z" for a zero offset.
std::string FormatTime(std::int64_t unix_seconds);

// A sink: a log file descriptor plus the copy to standard output. The process-wide one is made
// by InitLogger; tests may make their own.
class Logger {
 public:
  // The file (opened for appending) is owned; copy_fd is not, and copy_fd < 0 disables the copy.
  Logger(std::optional<platform::File> file, int copy_fd)
      : file_(std::move(file)), copy_fd_(copy_fd) {}

  // Writes one finished line (ending in '\n'). Reports a failed write on standard error only.
  void Write(std::string_view line);

 private:
  std::mutex mu_;  // orders the file write and the copy of one line against other lines
  std::optional<platform::File> file_;  // guarded by mu_
  int copy_fd_;
};

// One event being built. Finish it with Msg(); an event that is never finished writes nothing.
class Event {
 public:
  Event(Logger* sink, Level level);
  Event(Event&&) = default;

  Event& Str(std::string_view key, std::string_view value);
  Event& Int(std::string_view key, std::int64_t value);
  Event& Uint(std::string_view key, std::uint64_t value);
  // The error's text under "error".
  Event& Err(const tallyglass::Error& error);
  // Finishes the event and writes its line. At panic level the process then ends with status 2.
  void Msg(std::string_view message = {});

 private:
  Logger* sink_;
  Level level_;
  std::string line_;
};

// Opens "Tallyglass.log" in the working directory (append, create) and installs the process-wide
// logger, which copies every line to copy_fd as well: standard output by default, none with -1
// (the command line keeps standard output for its data). When the file cannot be opened the
// process stops at once with status 1.
void InitLogger(int copy_fd = 1);

Event Info();
Event Warn();
Event Error();
Event Panic();

// Appends value to out as a JSON string literal with the standard escapes.
void AppendJsonString(std::string& out, std::string_view value);

}  // namespace tallyglass::logger
