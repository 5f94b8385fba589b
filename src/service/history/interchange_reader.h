// The interchange file's reader: validates as it reads, without a tree of the whole file, and
// keeps only what the merge needs. Pure function: safe on any thread.
#pragma once

#include <string_view>

#include "service/history/interchange.h"
#include "util/result.h"

namespace tallyglass::service {

// Reads and validates a file. An invalid file answers one error that names the place and the
// cause, e.g. "gfl2[0].list[17].item_id: not a decimal number" or "info: missing"; a file that is
// not JSON names the line and column where reading stopped.
Result<InterchangeFile> ReadInterchange(std::string_view bytes);

}  // namespace tallyglass::service
