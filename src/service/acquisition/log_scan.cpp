#include "service/acquisition/log_scan.h"

#include <algorithm>

#include "platform/find_bytes.h"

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
  const size_t from = platform::FindBytes(block, p.literal);
  if (from == std::string_view::npos) return false;
  const size_t nl = from == 0 ? std::string_view::npos : block.rfind('\n', from - 1);
  const size_t lineStart = nl == std::string_view::npos ? 0 : nl + 1;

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
  // Opening never waits on a FIFO in the log's place, and only a regular file is read. The game
  // may hold the log open for writing.
  auto file = platform::File::OpenRead(path);
  if (!file) return nullptr;
  auto info = file->Info();
  if (!info || !info->regular) return nullptr;
  return std::unique_ptr<FileSource>(
      new FileSource(std::move(*file), static_cast<std::uint64_t>(info->size)));
}

bool FileSource::Read(std::uint64_t offset, size_t len, std::string_view& out) {
  if (buffer_.size() < len) {
    // Grown without zero-filling: the read writes every byte that is used.
    buffer_.resize_and_overwrite(len, [](char*, size_t n) { return n; });
  }
  auto got = file_.ReadAt(offset, buffer_.data(), len);
  if (!got || *got != len) return false;  // an I/O error, or the file shrank under us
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
