// The content type of a served file whose name does not tell it (the page's fonts), from its
// first bytes: the system's own detection on Linux (GIO), the few types the page carries on
// Windows. "application/octet-stream" when nothing is recognised. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tallyglass::shell {

std::string SniffContentType(std::string_view data);

}  // namespace tallyglass::shell
