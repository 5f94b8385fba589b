// How a handler answers a failure it met below it: logged once here (level "error", the error met
// under "error"), answered with a text of its own and the id of what failed, so that the page
// reads what failed by the id and the log keeps why. Safe from any thread.
#pragma once

#include <string>

#include "util/error_text.h"
#include "util/result.h"

namespace tallyglass::handler {

// Logs met and answers the fixed text of id (one of the catalogue's) with values filled in.
std::unexpected<Error> LogAndFail(const Error& met, ErrorId id, ErrorValues values = {});

// Logs met (with message, when given) and answers text, a text of the kind id that this program
// words itself.
std::unexpected<Error> LogAndFailAs(const Error& met, ErrorId id, std::string text,
                                    const char* message = nullptr);

// As LogAndFail, except that a full disk answers "diskFull" (and the kind Full), which tells the
// player that nothing was half stored.
std::unexpected<Error> LogAndFailUnlessFull(const Error& met, ErrorId id);
// As LogAndFailAs, with the same exception.
std::unexpected<Error> LogAndFailAsUnlessFull(const Error& met, ErrorId id, std::string text);

}  // namespace tallyglass::handler
