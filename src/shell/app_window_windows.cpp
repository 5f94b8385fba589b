#include <windows.h>

#include <utility>

#include "platform/wide_text.h"
#include "shell/app_window.h"

namespace tallyglass::shell {

Result<BrowserProcess> BrowserProcess::Start(const std::string& exe,
                                             const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::wstring line = platform::WideFromUtf8(WindowsCommandLine(argv));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // No standard handles either: a browser that outlives this program must not hold the pipes of
  // whatever started it (a terminal, a script waiting for its output to end).
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = nullptr;
  startup.hStdError = nullptr;
  PROCESS_INFORMATION info{};
  // Nothing of ours is inherited: the browser must not keep the server's socket or the folder's
  // mutex alive after this program ends.
  if (!CreateProcessW(platform::WideFromUtf8(exe).c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &info)) {
    return Fail("cannot start " + exe + ": " + platform::SystemMessage(GetLastError()));
  }
  CloseHandle(info.hThread);
  BrowserProcess process;
  process.process_ = info.hProcess;
  return process;
}

BrowserProcess::BrowserProcess(BrowserProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)) {}

BrowserProcess::~BrowserProcess() {
  if (process_) CloseHandle(static_cast<HANDLE>(process_));
}

void BrowserProcess::WaitForEnd() const {
  WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
}

Rect PrimaryWorkArea() {
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // The program is DPI aware, so the system answers in device pixels; the browser takes its
  // window's place in device-independent ones.
  int dpi = 96;
  if (HDC screen = GetDC(nullptr)) {
    dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
  }
  if (dpi <= 0) dpi = 96;
  auto dips = [dpi](LONG pixels) { return static_cast<int>(MulDiv(pixels, 96, dpi)); };
  return Rect{dips(area.left), dips(area.top), dips(area.right - area.left),
              dips(area.bottom - area.top)};
}

}  // namespace tallyglass::shell
