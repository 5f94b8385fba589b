// The streaming parser and its two blind spots (see the header). It takes a NUL byte for the end
// of the text, so text after one would pass unseen; and a number beyond a double's range stops
// it, so such numbers are read from a copy that holds zeros in their place, their tokens kept
// aside and handed to the validator instead.
#include "service/history/interchange_streaming.h"

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "service/history/interchange_numbers.h"
#include "service/history/interchange_validator.h"
#include "util/readable_text.h"

namespace tallyglass::service {
namespace {

using Json = nlohmann::json;

// The parser's message with the text it quotes ("last read: '…'") escaped and cut: a token can
// be megabytes long and hold any byte.
std::string ReadableParseError(std::string_view what) {
  constexpr std::string_view kLastRead = "last read: '";
  std::size_t at = what.find(kLastRead);
  if (at == std::string_view::npos) return util::Readable(what, 300);
  at += kLastRead.size();
  // The token ends at the last quote, before "; expected …" when that follows.
  std::size_t end = what.rfind("'; expected");
  if (end == std::string_view::npos || end < at) end = what.rfind('\'');
  if (end == std::string_view::npos || end < at) end = what.size();
  return util::Readable(what.substr(0, at), 200) +
         util::Readable(what.substr(at, end - at), util::kExcerptChars) +
         util::Readable(what.substr(end), 200);
}

// The parser's events, passed on to the validator; numbers it cannot hold come from their tokens.
class StreamingEvents final : public nlohmann::json_sax<Json> {
 public:
  InterchangeValidator validator;
  // The tokens of numbers beyond a double's range by their place among the file's numbers (0 the
  // first), when the text read is a copy in which they stand as zeros.
  std::map<std::size_t, std::string> overflowed;
  bool overflow = false;   // the parser stopped at such a number
  std::size_t endAt = 0;   // where the parser stopped at an error, in bytes read
  std::string syntax;      // why the text is no JSON, when the parser says so

  bool null() override { return validator.OnNull(); }
  bool boolean(bool v) override { return validator.OnBool(v); }
  bool number_integer(number_integer_t v) override {
    ++numbers_;
    return validator.OnInteger(v);
  }
  bool number_unsigned(number_unsigned_t v) override {
    ++numbers_;
    return validator.OnUnsigned(v);
  }
  bool number_float(number_float_t, const string_t& token) override {
    std::string_view text = token;
    if (auto o = overflowed.find(numbers_); o != overflowed.end()) text = o->second;
    ++numbers_;
    return validator.OnNumberText(text);
  }
  bool string(string_t& v) override { return validator.OnText(v); }
  bool binary(binary_t&) override { return validator.OnOther(); }
  bool start_object(std::size_t) override { return validator.StartObject(); }
  bool key(string_t& k) override { return validator.OnKey(k); }
  bool end_object() override { return validator.EndObject(); }
  bool start_array(std::size_t) override { return validator.StartArray(); }
  bool end_array() override { return validator.EndArray(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    endAt = position;
    // A number beyond a double's range is JSON all the same (its value is judged by its token).
    if (e.id == 406) overflow = true;
    if (syntax.empty()) {
      std::string_view what = e.what();
      // "[json.exception.parse_error.101] parse error at line 3, column 7: …"
      if (auto at = what.find("] "); at != std::string_view::npos) what.remove_prefix(at + 2);
      syntax = "not JSON: " + ReadableParseError(what);
    }
    return false;
  }

  // Why the text was refused: the validator's verdict on a value, else the parser's on the text.
  std::string Refusal() const {
    if (!validator.error().empty()) return validator.error();
    return syntax.empty() ? "not JSON" : syntax;
  }

 private:
  std::size_t numbers_ = 0;  // the numbers read so far
};

// The line and column of a byte, as the parser counts them.
std::string LineAndColumn(std::string_view bytes, std::size_t at) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at && i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Copies the text with every number beyond a double's range written as zeros of the same length
// (so that lines and columns stay), noting each such token by its place among the numbers. Strings
// are passed over; text that is no JSON ends the parser before the numbers disagree.
std::string ZeroOverflowingNumbers(std::string_view bytes,
                                   std::map<std::size_t, std::string>& overflowed) {
  std::string copy(bytes);
  std::size_t number = 0;
  for (std::size_t i = 0; i < copy.size();) {
    const char c = copy[i];
    if (c == '"') {
      for (++i; i < copy.size() && copy[i] != '"'; ++i) {
        if (copy[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i;
      while (end < copy.size() &&
             std::string_view("0123456789+-.eE").find(copy[end]) != std::string_view::npos) {
        ++end;
      }
      std::string token = copy.substr(i, end - i);
      if (IsJsonNumber(token) && BeyondDouble(token)) {
        overflowed[number] = token;
        // The shortest such token is five characters long ("1e400"): "0e000" is a valid zero.
        copy.replace(i, token.size(), "0e" + std::string(token.size() - 2, '0'));
      }
      ++number;
      i = end;
    } else {
      ++i;
    }
  }
  return copy;
}

}  // namespace

Result<InterchangeFile> ReadStreaming(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  StreamingEvents events;
  bool read = Json::sax_parse(bytes, &events);
  std::string zeroed;
  if (!read && events.overflow) {
    events = StreamingEvents();
    zeroed = ZeroOverflowingNumbers(bytes, events.overflowed);
    read = Json::sax_parse(zeroed, &events);
  }
  // What was read up to a NUL was read well, or failed only because the text seemed to end there.
  if (nul != std::string_view::npos && (read || events.endAt >= nul)) {
    return Fail("not JSON: syntax error at " + LineAndColumn(bytes, nul) + ": a NUL byte");
  }
  if (!read) return Fail(events.Refusal());
  return events.validator.TakeFile();
}

}  // namespace tallyglass::service
