// The simdjson On Demand walk (see the header). Each value is read in full, those the validator
// skips too (keys and strings decoded, numbers and literals checked), so that the walk fails over
// to the streaming parser at the first text that parser would refuse.
//
// Kept beside the streaming parser, which must stay for the places it names, for its figure:
// reading the export of 100,000 pulls takes 21.4 ms here against 76.3 ms through the streaming
// parser (median of five, 15 shared cores):
//   build/bench/interchange_bench --benchmark_filter='BM_ImportRead' --benchmark_repetitions=5
// with ReadInterchange starting at InterchangeParser::Simdjson, then Streaming.
#include "service/history/interchange_simdjson.h"

#include <cstdint>
#include <optional>

#include <simdjson.h>

#include "service/history/interchange_numbers.h"

namespace tallyglass::service {
namespace {

namespace od = simdjson::ondemand;

// Containers deeper than this (the file itself nests four deep) are left to the streaming parser;
// below the On Demand parser's own limit, which it only asserts.
constexpr int kMaxWalkDepth = 256;

Walked Carried(bool carryOn) { return carryOn ? Walked::Done : Walked::Stopped; }

// The text of a string token without escapes: the bytes between its quotes, found without
// copying; nullopt when it holds an escape or a control character, which simdjson then decodes
// (or refuses). at: just past the opening quote.
std::optional<std::string_view> PlainString(const char* at) {
  for (const char* p = at;; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') return std::string_view(at, static_cast<std::size_t>(p - at));
    if (c == '\\' || c < 0x20) return std::nullopt;
  }
}

Walked Walk(od::value value, InterchangeValidator& validator, int depth);

Walked WalkObject(od::object object, InterchangeValidator& validator, int depth) {
  if (!validator.StartObject()) return Walked::Stopped;
  for (auto field : object) {
    if (field.error()) return Walked::NotJson;
    od::field& f = field.value_unsafe();
    std::string_view key;
    // The parser has checked that the key is a closed string; most keys need no decoding.
    if (auto plain = PlainString(f.key().raw())) {
      key = *plain;
    } else if (f.unescaped_key().get(key) != simdjson::SUCCESS) {
      return Walked::NotJson;
    }
    if (!validator.OnKey(key)) return Walked::Stopped;
    if (auto w = Walk(f.value(), validator, depth); w != Walked::Done) return w;
  }
  return Carried(validator.EndObject());
}

Walked WalkArray(od::array array, InterchangeValidator& validator, int depth) {
  if (!validator.StartArray()) return Walked::Stopped;
  for (auto element : array) {
    od::value v;
    if (element.get(v) != simdjson::SUCCESS) return Walked::NotJson;
    if (auto w = Walk(v, validator, depth); w != Walked::Done) return w;
  }
  return Carried(validator.EndArray());
}

Walked WalkString(od::value value, InterchangeValidator& validator) {
  // The token starts at its opening quote; a plain one is used where it stands. Either way the
  // value is consumed here: the parser would skip one left unread, and its skipping takes a
  // string followed by a colon for a key, so that `"a": "b": [1]` would pass for JSON.
  if (auto plain = PlainString(value.raw_json_token().data() + 1)) {
    od::raw_json_string consumed;
    if (value.get_raw_json_string().get(consumed) != simdjson::SUCCESS) return Walked::NotJson;
    return Carried(validator.OnText(*plain));
  }
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return Walked::NotJson;
  return Carried(validator.OnText(text));
}

Walked WalkNumber(od::value value, InterchangeValidator& validator) {
  od::number_type kind;
  // Beyond 64 bits simdjson names no type: such a number is read by its token below.
  if (value.get_number_type().get(kind) != simdjson::SUCCESS) {
    kind = od::number_type::floating_point_number;
  }
  if (kind == od::number_type::signed_integer) {
    std::int64_t n;
    if (value.get_int64().get(n) != simdjson::SUCCESS) return Walked::NotJson;
    return Carried(validator.OnInteger(n));
  }
  if (kind == od::number_type::unsigned_integer) {
    std::uint64_t n;
    if (value.get_uint64().get(n) != simdjson::SUCCESS) return Walked::NotJson;
    return Carried(validator.OnUnsigned(n));
  }
  // Read by its token, which also holds numbers beyond a double's range (1e400): those are JSON
  // too, and their value is judged on their digits.
  std::string_view token = value.raw_json_token();
  while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' ||
                            token.back() == '\t')) {
    token.remove_suffix(1);
  }
  if (!IsJsonNumber(token)) return Walked::NotJson;
  // Consumed where simdjson can, skipped otherwise; the verdict on the token is the validator's.
  double unused;
  [[maybe_unused]] const simdjson::error_code consumed = value.get_double().get(unused);
  return Carried(validator.OnNumberText(token));
}

// depth: that of the container the value stands in.
Walked Walk(od::value value, InterchangeValidator& validator, int depth) {
  using od::json_type;
  json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return Walked::NotJson;
  // The parser leaves depth to its user; the streaming parser reads deeper text without recursion.
  if ((type == json_type::object || type == json_type::array) && ++depth > kMaxWalkDepth) {
    return Walked::NotJson;
  }
  switch (type) {
    case json_type::object: {
      od::object object;
      if (value.get_object().get(object) != simdjson::SUCCESS) return Walked::NotJson;
      return WalkObject(object, validator, depth);
    }
    case json_type::array: {
      od::array array;
      if (value.get_array().get(array) != simdjson::SUCCESS) return Walked::NotJson;
      return WalkArray(array, validator, depth);
    }
    case json_type::string:
      return WalkString(value, validator);
    case json_type::number:
      return WalkNumber(value, validator);
    case json_type::boolean: {
      bool b;
      if (value.get_bool().get(b) != simdjson::SUCCESS) return Walked::NotJson;
      return Carried(validator.OnBool(b));
    }
    case json_type::null: {
      bool isNull = false;
      if (value.is_null().get(isNull) != simdjson::SUCCESS || !isNull) return Walked::NotJson;
      return Carried(validator.OnNull());
    }
  }
  return Walked::NotJson;
}

}  // namespace

// No document tree is built, so the parse writes little memory besides its index of the text.
Walked WalkWithSimdjson(std::string_view bytes, InterchangeValidator& validator) {
  od::parser parser;
  simdjson::padded_string padded(bytes.data(), bytes.size());
  od::document document;
  if (parser.iterate(padded).get(document) != simdjson::SUCCESS) return Walked::NotJson;
  // Anything but an object fails at once in the validator; the streaming parser says so.
  od::json_type type;
  if (document.type().get(type) != simdjson::SUCCESS || type != od::json_type::object) {
    return Walked::NotJson;
  }
  od::object object;
  if (document.get_object().get(object) != simdjson::SUCCESS) return Walked::NotJson;
  Walked walked = WalkObject(object, validator, 1);
  // Text after the object is no JSON file, even when what came before read well. Past the last
  // token the parser has no place to name.
  if (walked == Walked::Done && document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    return Walked::NotJson;
  }
  return walked;
}

}  // namespace tallyglass::service
