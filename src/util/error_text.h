// Errors named by their id (ErrorId, generated from the page's list of ids and its catalogue into
// error_ids_table.h): a fixed text is written once, in the catalogue, and C++ fills in its values;
// an error a lower layer worded keeps its text and gains the id of its kind. A fixed id that the
// catalogue lacks does not compile. Stateless; safe from any thread.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error_ids_table.h"
#include "util/result.h"

namespace tallyglass {

// The values a fixed text fills in, by the name in its braces: {{"id", "12"}}.
using ErrorValues = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The id's name on the wire: "fetch", "file".
constexpr std::string_view NameOf(ErrorId id) { return EntryOf(id).id; }

// The id of a name on the wire ("fetch"), or nullopt for a name that is none.
std::optional<ErrorId> ErrorIdNamed(std::string_view name);

// The fixed text of id with each {name} replaced by its value; a name without a value stays as
// it is. A worded kind has no fixed text: "".
std::string TextOf(ErrorId id, ErrorValues values = {});

// An error of id's fixed text.
Error ErrorOf(ErrorId id, ErrorValues values = {}, ErrorKind kind = ErrorKind::Other);
inline std::unexpected<Error> Fail(ErrorId id, ErrorValues values = {},
                                   ErrorKind kind = ErrorKind::Other) {
  return std::unexpected<Error>(ErrorOf(id, values, kind));
}

// error as it was worded, named id unless a lower layer has named it already.
inline Error Named(Error error, ErrorId id) {
  if (error.id.empty()) error.id = NameOf(id);
  return error;
}
inline std::unexpected<Error> FailNamed(Error error, ErrorId id) {
  return std::unexpected<Error>(Named(std::move(error), id));
}

}  // namespace tallyglass
