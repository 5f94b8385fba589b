#include "handler/json_codec.h"

namespace tallyglass::handler {
namespace {

// Whether JSON text nests arrays and objects deeper than kMaxJsonDepth, judged by its brackets
// outside strings, so that what comes from the page is refused before it is parsed. Text that
// is not JSON gets an answer too; the parser then says what else is wrong with it.
bool nestsTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::expected<Json, JsonRefusal> ParsePageJson(std::string_view text) {
  if (nestsTooDeep(text)) return std::unexpected(JsonRefusal::TooDeep);
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::unexpected(JsonRefusal::Invalid);
  return j;
}

}  // namespace tallyglass::handler
