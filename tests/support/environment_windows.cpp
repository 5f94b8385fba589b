#include <windows.h>

#include <cstdlib>
#include <vector>

#include "platform/wide_text.h"
#include "support/scoped_env.h"

namespace tallyglass::testing {

std::optional<std::string> GetEnvironment(const std::string& name) {
  const std::wstring wide = platform::WideFromUtf8(name);
  std::vector<wchar_t> value(256);
  for (;;) {
    DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) return platform::Utf8FromWide(std::wstring_view(value.data(), n));
    value.resize(n);
  }
}

void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
  // The C library keeps a copy of the environment for getenv; _wputenv_s changes that copy and
  // the process's own, which GetEnvironmentVariableW and new processes see. An empty value
  // removes the variable there, as Windows has no empty ones.
  _wputenv_s(platform::WideFromUtf8(name).c_str(),
             value ? platform::WideFromUtf8(*value).c_str() : L"");
}

}  // namespace tallyglass::testing
