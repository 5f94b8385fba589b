#include "util/error_text.h"

#include <algorithm>

namespace tallyglass {

std::string TextOf(ErrorId id, ErrorValues values) {
  const std::string_view english = EntryOf(id).english;
  std::string out;
  out.reserve(english.size());
  for (std::size_t at = 0; at < english.size();) {
    const std::size_t open = english.find('{', at);
    const std::size_t close = open == std::string_view::npos ? open : english.find('}', open);
    if (close == std::string_view::npos) {
      out.append(english.substr(at));
      break;
    }
    out.append(english.substr(at, open - at));
    const std::string_view name = english.substr(open + 1, close - open - 1);
    const auto* value =
        std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    if (value != values.end()) {
      out.append(value->second);
    } else {
      out.append(english.substr(open, close - open + 1));
    }
    at = close + 1;
  }
  return out;
}

std::optional<ErrorId> ErrorIdNamed(std::string_view name) {
  for (std::size_t i = 0; i < kErrorIds.size(); ++i) {
    if (kErrorIds[i].id == name) return static_cast<ErrorId>(i);
  }
  return std::nullopt;
}

Error ErrorOf(ErrorId id, ErrorValues values, ErrorKind kind) {
  Error error(TextOf(id, values), kind);
  error.id = NameOf(id);
  return error;
}

}  // namespace tallyglass
