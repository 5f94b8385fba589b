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

// The parsers a file can be read with, fastest first. Each hands what it is unsure of to the next,
// and the last, the streaming parser, reads any text: whichever reads a file, the answer is the
// same, down to the error's words.
enum class InterchangeParser {
  Scanner,    // one pass over text in the usual shape
  Simdjson,   // any JSON within simdjson's limits
  Streaming,  // any text; the reference the others are checked against
};

// ReadInterchange starting with the given parser (ReadInterchange starts with the scanner), for
// the tests and the fuzz target that compare the parsers.
Result<InterchangeFile> ReadInterchangeWith(std::string_view bytes, InterchangeParser first);

}  // namespace tallyglass::service
