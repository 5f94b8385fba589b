#include <windows.h>

#include <vector>

#include "platform/env.h"
#include "platform/wide_text.h"

namespace tallyglass::platform {

std::optional<std::string> GetEnv(const char* name) {
  const std::wstring wide = WideFromUtf8(name);
  std::vector<wchar_t> value(256);
  for (;;) {
    DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return std::nullopt;  // not set, or set to nothing
    if (n < value.size()) return Utf8FromWide(std::wstring_view(value.data(), n));
    value.resize(n);  // n is the size needed, with the terminating zero
  }
}

}  // namespace tallyglass::platform
