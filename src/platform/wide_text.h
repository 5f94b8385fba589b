// Text at the edge to Windows, for the platform's Windows files only: the program's UTF-8
// strings become the UTF-16 the wide ("W") calls take, and back. Invalid sequences become
// U+FFFD rather than failing. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tallyglass::platform {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

// The system's text for an error code (GetLastError, an LSTATUS), without the trailing line
// break; "error N" when the system has none.
std::string SystemMessage(unsigned long code);

}  // namespace tallyglass::platform
