// Errors are values: every operation that can fail returns Result<T>. Nothing throws across a
// module boundary; library exceptions are caught where they arise and turned into an Error.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tallyglass {

// An error is its text. Lower layers pass the text they met up unchanged; the layer that answers
// the page logs it and answers a fixed text of its own.
struct Error {
  std::string text;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
  const std::string& what() const { return text; }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}

inline std::unexpected<Error> Fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

}  // namespace tallyglass
