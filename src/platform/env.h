// The process environment as UTF-8 text. Windows keeps it in UTF-16 and the C library's getenv
// answers it in the ANSI code page, so a profile folder named in Chinese would not survive that;
// here it is read with the wide call. Safe from any thread that does not change the environment
// at the same time.
#pragma once

#include <optional>
#include <string>

namespace tallyglass::platform {

// The variable's value; nullopt when it is not set or empty.
std::optional<std::string> GetEnv(const char* name);

}  // namespace tallyglass::platform
