#include "handler/failure.h"

#include <string_view>

#include "logger/logger.h"

namespace tallyglass::handler {

std::unexpected<Error> LogAndFail(const Error& met, ErrorId id, ErrorValues values) {
  logger::Error().Err(met).Msg();
  return Fail(id, values);
}

std::unexpected<Error> LogAndFailAs(const Error& met, ErrorId id, std::string text,
                                    const char* message) {
  logger::Error().Err(met).Msg(message ? std::string_view(message) : std::string_view());
  return FailNamed(Error(std::move(text)), id);
}

std::unexpected<Error> LogAndFailUnlessFull(const Error& met, ErrorId id) {
  if (met.kind != ErrorKind::Full) return LogAndFail(met, id);
  logger::Error().Err(met).Msg();
  return Fail(ErrorId::DiskFull, {}, ErrorKind::Full);
}

std::unexpected<Error> LogAndFailAsUnlessFull(const Error& met, ErrorId id, std::string text) {
  if (met.kind != ErrorKind::Full) return LogAndFailAs(met, id, std::move(text));
  logger::Error().Err(met).Msg();
  return Fail(ErrorId::DiskFull, {}, ErrorKind::Full);
}

}  // namespace tallyglass::handler
