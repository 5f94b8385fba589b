// Line-wise pattern search over a log that may be hundreds of megabytes with very long lines.
// The patterns discovery uses never match a line feed and each begins with a fixed text, so:
//  - every match lies within one line, and a scan of the whole text for non-overlapping matches
//    finds in each line exactly what a scan of that line alone finds;
//  - a line without the fixed text can't match, and a fast substring search rules it out before
//    the pattern engine looks at it.
// The first match is therefore found by reading forward in blocks of whole lines, the last match
// by reading backward in blocks of whole lines, each stopping as soon as it has its answer. The
// log is read in pieces, never whole, so memory stays small whatever the log's size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "platform/file.h"

namespace tallyglass::service {

// The bytes [0, size()) of a log. Not safe for use by two threads at once.
class LogSource {
 public:
  virtual ~LogSource() = default;
  virtual std::uint64_t size() const = 0;
  // Points out at the bytes [offset, offset + len), valid until the next Read. False when they
  // can't be read (the file shrank, an I/O error).
  virtual bool Read(std::uint64_t offset, size_t len, std::string_view& out) = 0;
};

// A log already in memory.
class TextSource : public LogSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::uint64_t size() const override { return text_.size(); }
  bool Read(std::uint64_t offset, size_t len, std::string_view& out) override;

 private:
  std::string_view text_;
};

// A log file, opened for reading; its size is taken when it is opened, so lines the game
// appends meanwhile are not seen. The game may hold the file open for writing.
class FileSource : public LogSource {
 public:
  static std::unique_ptr<FileSource> Open(const std::filesystem::path& path);
  std::uint64_t size() const override { return size_; }
  bool Read(std::uint64_t offset, size_t len, std::string_view& out) override;

 private:
  FileSource(platform::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  platform::File file_;
  std::uint64_t size_;
  std::string buffer_;
};

// A pattern with the fixed text every match of it begins with.
struct LinePattern {
  const RE2* re;
  std::string_view literal;
};

// The groups of one match, copied out: [0] the whole match, then each capturing group.
using Groups = std::vector<std::string>;

// Outcome of a search: a read failure, or the match (nullopt when there is none).
struct ScanResult {
  bool read_ok = true;
  std::optional<Groups> match;
};

// Block size of the scans; a line longer than a block makes its block grow.
inline constexpr size_t kScanBlock = size_t{4} << 20;

// The first match in the log. block (at least 1) only sets how much is read at a time; tests
// make it small so that short logs cross block boundaries.
ScanResult FirstMatch(LogSource& log, const LinePattern& pattern, size_t block = kScanBlock);

// The last match of each pattern that a left-to-right scan for non-overlapping matches would
// find, all in one backward pass. read_ok is shared by all answers. block as for FirstMatch.
std::vector<ScanResult> LastMatches(LogSource& log, const std::vector<LinePattern>& patterns,
                                    size_t block = kScanBlock);

}  // namespace tallyglass::service
