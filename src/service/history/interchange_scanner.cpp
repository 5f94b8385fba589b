// The scanner for the usual file (see the header and the class below).
//
// Kept for its figure: importing 100,000 pulls into a fresh store took 1.05-1.09x a bare insert
// of the same rows with the scanner and 1.21-1.27x with simdjson reading every file (best run
// over best run, two runs of each taking turns on 15 shared cores), past the 1.2x the import
// would have to stay within without it. Reading alone: 14.6 ms with it, 21.4 ms through simdjson,
// 76.3 ms through the streaming parser (BM_ImportRead, median of five).
//   build/bench/interchange_bench --benchmark_filter='BM_BareInsert|BM_Import/'
//       --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "service/history/interchange_scanner.h"

#include <cstdint>
#include <optional>

#include <simdjson.h>

namespace tallyglass::service {
namespace {

// Containers deeper than this are left to simdjson; the file itself nests four deep.
constexpr int kMaxScanDepth = 64;

// Reads the text straight into the reader in one pass, without the index of every token that
// simdjson writes first (for a 16 MB file, tens of megabytes of fresh memory whose page faults
// cost more than the scan). It reads a strict part of JSON: what this program writes and what
// other writers usually do. Strings without escapes or control characters (the text's UTF-8
// checked once beforehand), integers of at most 18 digits without fraction or exponent, true,
// false, null, objects and arrays up to kMaxScanDepth deep, and nothing after the top object but
// white space. Anything else is Unsure, never a verdict, so that what the player is told never
// depends on which parser read the file.
//
// Like the streaming parser, it hands the reader each token once the token and the character that
// follows it are read: a value the reader refuses is answered before broken JSON that comes later
// in the text, and the reader is only ever given valid JSON.
class Scanner {
 public:
  Scanner(std::string_view text, InterchangeValidator& reader)
      : at_(text.data()), end_(text.data() + text.size()), reader_(reader) {}

  Scanned Run() {
    skipSpace();
    if (at_ == end_ || *at_ != '{') return Scanned::Unsure;
    Scanned s = object(1);
    if (s != Scanned::Done) return s;
    skipSpace();
    return at_ == end_ ? Scanned::Done : Scanned::Unsure;
  }

 private:
  static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  void skipSpace() {
    while (at_ != end_ && isSpace(*at_)) ++at_;
  }

  // Whether the next character, past white space, may follow a value in a container: the reader
  // is given a value only then.
  bool valueEnds() {
    skipSpace();
    return at_ != end_ && (*at_ == ',' || *at_ == '}' || *at_ == ']');
  }

  // A string at its opening quote: its text, at_ past the closing quote.
  std::optional<std::string_view> string() {
    const char* start = ++at_;
    for (const char* p = start; p != end_; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        at_ = p + 1;
        return std::string_view(start, static_cast<std::size_t>(p - start));
      }
      if (c == '\\' || c < 0x20) return std::nullopt;
    }
    return std::nullopt;
  }

  Scanned stopped(bool carryOn) { return carryOn ? Scanned::Done : Scanned::Stopped; }

  Scanned number() {
    const char* p = at_;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* digits = p;
    if (p == end_ || !isDigit(*p)) return Scanned::Unsure;
    if (*p == '0') {
      ++p;
    } else {
      while (p != end_ && isDigit(*p)) ++p;
    }
    const auto count = static_cast<std::size_t>(p - digits);
    // A leading zero, a fraction, an exponent or a number too long for certain are simdjson's.
    if (count > 18 || (p != end_ && (isDigit(*p) || *p == '.' || *p == 'e' || *p == 'E'))) {
      return Scanned::Unsure;
    }
    std::uint64_t value = 0;
    for (const char* d = digits; d != p; ++d) value = value * 10 + static_cast<unsigned>(*d - '0');
    at_ = p;
    if (!valueEnds()) return Scanned::Unsure;
    if (negative) return stopped(reader_.OnInteger(-static_cast<std::int64_t>(value)));
    return stopped(reader_.OnUnsigned(value));
  }

  Scanned literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word) {
      return Scanned::Unsure;
    }
    at_ += word.size();
    if (!valueEnds()) return Scanned::Unsure;
    if (word == "null") return stopped(reader_.OnNull());
    return stopped(reader_.OnBool(word == "true"));
  }

  // A value at its first character; depth: that of the container it stands in.
  Scanned value(int depth) {
    switch (*at_) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"': {
        auto text = string();
        if (!text || !valueEnds()) return Scanned::Unsure;
        return stopped(reader_.OnText(*text));
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  // A container's close, then what follows it.
  Scanned closed(bool carryOn, int depth) {
    ++at_;
    if (!carryOn) return Scanned::Stopped;
    // The top object is followed by the end of the text, which Run checks.
    if (depth > 1 && !valueEnds()) return Scanned::Unsure;
    return Scanned::Done;
  }

  Scanned object(int depth) {
    if (depth > kMaxScanDepth) return Scanned::Unsure;
    ++at_;
    if (!reader_.StartObject()) return Scanned::Stopped;
    skipSpace();
    if (at_ != end_ && *at_ == '}') return closed(reader_.EndObject(), depth);
    for (;;) {
      if (at_ == end_ || *at_ != '"') return Scanned::Unsure;
      auto key = string();
      if (!key) return Scanned::Unsure;
      skipSpace();
      if (at_ == end_ || *at_ != ':') return Scanned::Unsure;
      ++at_;
      skipSpace();
      if (at_ == end_) return Scanned::Unsure;
      if (!reader_.OnKey(*key)) return Scanned::Stopped;
      if (Scanned s = value(depth); s != Scanned::Done) return s;
      // value() has left at_ on the comma or the close that follows.
      if (*at_ == '}') return closed(reader_.EndObject(), depth);
      if (*at_ != ',') return Scanned::Unsure;
      ++at_;
      skipSpace();
    }
  }

  Scanned array(int depth) {
    if (depth > kMaxScanDepth) return Scanned::Unsure;
    ++at_;
    if (!reader_.StartArray()) return Scanned::Stopped;
    skipSpace();
    if (at_ != end_ && *at_ == ']') return closed(reader_.EndArray(), depth);
    for (;;) {
      if (at_ == end_) return Scanned::Unsure;
      if (Scanned s = value(depth); s != Scanned::Done) return s;
      if (*at_ == ']') return closed(reader_.EndArray(), depth);
      if (*at_ != ',') return Scanned::Unsure;
      ++at_;
      skipSpace();
    }
  }

  const char* at_;
  const char* const end_;
  InterchangeValidator& reader_;
};

}  // namespace

Scanned ScanUsualFile(std::string_view bytes, InterchangeValidator& validator) {
  // The scanner takes string bytes as they stand: the text's UTF-8 is checked once, here.
  if (!simdjson::validate_utf8(bytes.data(), bytes.size())) return Scanned::Unsure;
  return Scanner(bytes, validator).Run();
}

}  // namespace tallyglass::service
