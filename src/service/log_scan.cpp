#include "service/log_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tallyglass::service {
namespace {

Groups copyGroups(const std::vector<re2::StringPiece>& m) {
  Groups g;
  g.reserve(m.size());
  for (const auto& piece : m) g.emplace_back(piece.data(), piece.size());
  return g;
}

// Searches a block of whole lines, starting at the line of the first occurrence of the
// pattern's fixed text (no earlier line can match). Answers the first or the last match.
bool scanBlock(const LinePattern& p, std::string_view block, bool wantLast, Groups& out) {
  const void* hit = memmem(block.data(), block.size(), p.literal.data(), p.literal.size());
  if (!hit) return false;
  size_t from = static_cast<size_t>(static_cast<const char*>(hit) - block.data());
  const void* nl = memrchr(block.data(), '\n', from);
  size_t lineStart = nl ? static_cast<size_t>(static_cast<const char*>(nl) - block.data()) + 1 : 0;

  const int n = 1 + p.re->NumberOfCapturingGroups();
  std::vector<re2::StringPiece> m(n), last;
  const re2::StringPiece text(block.data(), block.size());
  size_t pos = lineStart;
  while (pos < block.size() && p.re->Match(text, pos, block.size(), RE2::UNANCHORED, m.data(), n)) {
    if (!wantLast) {
      out = copyGroups(m);
      return true;
    }
    last = m;
    size_t matchEnd = static_cast<size_t>(m[0].data() - block.data()) + m[0].size();
    pos = matchEnd > pos ? matchEnd : pos + 1;
  }
  if (last.empty()) return false;
  out = copyGroups(last);
  return true;
}

}  // namespace

bool TextSource::Read(std::uint64_t offset, size_t len, std::string_view& out) {
  if (offset > text_.size() || len > text_.size() - offset) return false;
  out = text_.substr(offset, len);
  return true;
}

std::unique_ptr<FileSource> FileSource::Open(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO in the log's place can't stall the call; only a regular file
  // is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<std::uint64_t>(st.st_size)));
}

FileSource::~FileSource() { ::close(fd_); }

bool FileSource::Read(std::uint64_t offset, size_t len, std::string_view& out) {
  if (buffer_.size() < len) {
    // Grown without zero-filling: pread writes every byte that is used.
    buffer_.resize_and_overwrite(len, [](char*, size_t n) { return n; });
  }
  size_t have = 0;
  while (have < len) {
    ssize_t got =
        ::pread(fd_, buffer_.data() + have, len - have, static_cast<off_t>(offset + have));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;  // the file shrank under us
    have += static_cast<size_t>(got);
  }
  out = std::string_view(buffer_.data(), len);
  return true;
}

ScanResult FirstMatch(LogSource& log, const LinePattern& pattern, size_t block) {
  block = std::max<size_t>(block, 1);
  const std::uint64_t size = log.size();
  std::uint64_t off = 0;
  std::string carry;  // the unfinished last line of the blocks read so far
  while (off < size) {
    size_t len = static_cast<size_t>(std::min<std::uint64_t>(block, size - off));
    std::string_view got;
    if (!log.Read(off, len, got)) return {false, std::nullopt};
    off += len;
    std::string_view data = got;
    if (!carry.empty()) {
      carry.append(got);
      data = carry;
    }
    size_t complete = data.size();
    if (off < size) {
      // What was carried over holds no line feed, so only the bytes just read can: searching
      // the whole carry again would make a line of many blocks cost quadratic time.
      size_t nl = got.rfind('\n');
      if (nl == std::string_view::npos) {
        if (carry.empty()) carry.assign(got);
        continue;
      }
      complete = data.size() - got.size() + nl + 1;
    }
    Groups g;
    if (scanBlock(pattern, data.substr(0, complete), false, g)) return {true, std::move(g)};
    std::string rest(data.substr(complete));
    carry = std::move(rest);
  }
  return {true, std::nullopt};
}

std::vector<ScanResult> LastMatches(LogSource& log, const std::vector<LinePattern>& patterns,
                                    size_t blockSize) {
  blockSize = std::max<size_t>(blockSize, 1);
  std::vector<ScanResult> out(patterns.size());
  size_t open = patterns.size();
  std::uint64_t end = log.size();  // a line start, or the end of the log
  size_t block = blockSize;
  while (end > 0 && open > 0) {
    std::uint64_t start = end > block ? end - block : 0;
    std::string_view data;
    if (!log.Read(start, static_cast<size_t>(end - start), data)) {
      for (auto& r : out) r.read_ok = false;
      return out;
    }
    std::string_view lines = data;
    if (start > 0) {
      // The bytes before the first line feed belong to a line that began before this block.
      size_t nl = data.find('\n');
      if (nl == std::string_view::npos || nl + 1 == data.size()) {
        block *= 2;  // not one whole line in the block: read a longer one
        continue;
      }
      lines = data.substr(nl + 1);
    }
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (out[i].match) continue;
      Groups g;
      if (scanBlock(patterns[i], lines, true, g)) {
        out[i].match = std::move(g);
        --open;
      }
    }
    end -= lines.size();
    block = blockSize;
  }
  return out;
}

}  // namespace tallyglass::service
