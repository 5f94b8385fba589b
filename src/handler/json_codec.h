// JSON forms of what bound methods take and answer. Arguments decode strictly: a string parameter
// takes only a JSON string, an integer parameter only a JSON integer in range (no fraction, no
// exponent). Results encode through to_json(ordered_json&, const T&) found by ADL; a list with
// no elements is null, and so is an empty optional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace tallyglass::handler {

using Json = nlohmann::ordered_json;

// How deeply the page's JSON may nest arrays and objects. Copying, comparing and printing a JSON
// value recurse once per level, so a value nested some ten thousand levels deep would overflow
// the stack of the thread answering it; nothing the page sends comes near this.
inline constexpr int kMaxJsonDepth = 64;

// Why JSON text from the page was not taken.
enum class JsonRefusal { TooDeep, Invalid };

// Parses JSON text that comes from the page: every such text goes through here, so none is
// parsed before its depth is checked. Each caller words the refusal for what it was reading.
std::expected<Json, JsonRefusal> ParsePageJson(std::string_view text);

template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
  static Result<std::string> Decode(const Json& v) {
    if (!v.is_string()) return Fail("expected a string, got " + v.dump());
    return v.get<std::string>();
  }
};

template <>
struct ArgDecoder<std::int64_t> {
  static Result<std::int64_t> Decode(const Json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
      return Fail("number " + v.dump() + " overflows a signed 64-bit integer");
    }
    return Fail("expected an integer, got " + v.dump());
  }
};

template <>
struct ArgDecoder<std::uint64_t> {
  static Result<std::uint64_t> Decode(const Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) return Fail("number " + v.dump() + " is negative");
    return Fail("expected an unsigned integer, got " + v.dump());
  }
};

// An array whose every element decodes as T, as strictly as a lone T.
template <class T>
struct ArgDecoder<std::vector<T>> {
  static Result<std::vector<T>> Decode(const Json& v) {
    if (!v.is_array()) return Fail("expected an array, got " + v.dump());
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json& element : v) {
      auto decoded = ArgDecoder<T>::Decode(element);
      if (!decoded) return Fail(decoded.error());
      out.push_back(std::move(*decoded));
    }
    return out;
  }
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
Json Encode(const T& value);

template <class T>
Json EncodeList(const std::vector<T>& list) {
  if (list.empty()) return nullptr;
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(list.size());
  for (const auto& item : list) out.push_back(Encode(item));
  return out;
}

template <class T>
Json Encode(const T& value) {
  if constexpr (IsVector<T>::value) {
    return EncodeList(value);
  } else if constexpr (IsOptional<T>::value) {
    // Nothing to answer (a dialog closed without a choice, say) is null.
    return value ? Encode(*value) : Json(nullptr);
  } else {
    return Json(value);
  }
}

}  // namespace tallyglass::handler
