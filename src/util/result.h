// Errors are values: every operation that can fail returns Result<T>. Nothing throws across a
// module boundary; library exceptions are caught where they arise and turned into an Error.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace tallyglass {

// What kind of failure an error is, for callers that must tell cases apart (retry a busy
// database, stop on a corrupt one, report a full disk, retry the network, stop quietly when
// cancelled). Most errors are Other: their text is all a caller needs.
enum class ErrorKind {
  Other,
  Busy,       // the database is locked by another connection or process
  Corrupt,    // the database file is damaged or is not a database
  Full,       // the disk (or the database's size limit) is full
  Network,    // a transfer failed: connection, TLS, time-out, a stalled or cut-off answer
  Cancelled,  // the work was cancelled (by the user, or because the program is ending)
  // A server answered that it is overloaded or briefly down (HTTP 429, 500, 502, 503, 504)
  // instead of an answer we could use; asking again later may succeed.
  Unavailable,
  // A server turned the request's login away (HTTP 401 or 403, or the service's own answer that
  // it will not serve it): asking again with the same login will not help.
  Refused,
};

// What the player is told about a failure's cause, as a value the page keys its second line on
// (the reply's "cause"): the service could not be reached, it refused the login, or anything
// else.
inline const char* CauseOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Network:
      return "unreachable";
    case ErrorKind::Refused:
      return "refused";
    default:
      return "other";
  }
}

// An error is its text, and its kind. Lower layers pass the error they met up unchanged; the
// layer that answers the page logs it and answers a fixed text of its own.
struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::Other;
  // What failure this is for the page ("fetch", "file", ...: an ErrorId's name, util/error_text.h),
  // once a layer has named it; empty until then. Always one of the static names.
  std::string_view id;
  // For Unavailable: how long the server asked us to wait (its Retry-After); zero when it named
  // no time.
  std::chrono::seconds retry_after{0};

  Error() = default;
  explicit Error(std::string t, ErrorKind k = ErrorKind::Other) : text(std::move(t)), kind(k) {}
  const std::string& what() const { return text; }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string text, ErrorKind kind = ErrorKind::Other) {
  return std::unexpected<Error>(Error(std::move(text), kind));
}

inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace tallyglass
