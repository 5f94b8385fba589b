// A stand-in for msedge.exe in the Windows tests: Edge cannot run under Wine. It does what the
// program relies on a real Edge or Chrome doing:
//   - it appends one line per start to runs.txt beside itself: {"pid", "handedOver", "args"},
//     the arguments as the command line splits them (UTF-8);
//   - like the real browser on a --user-data-dir already in use, it holds "lockfile" in that
//     folder while it runs, and a start that finds the file held hands over and ends at once
//     (status 0), as the real one passes its address to the running process;
//   - otherwise it lives until a file named "end" appears beside it.
// The page itself is the test's to show (Chromium on Linux, or a client holding its event stream).
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      wsprintfA(escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::wstring Folder() {
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  std::wstring path(self, n);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

void Record(bool handed_over, int argc, wchar_t** argv) {
  std::string line = "{\"pid\":" + std::to_string(GetCurrentProcessId()) +
                     ",\"handedOver\":" + (handed_over ? "true" : "false") + ",\"args\":[";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ',';
    line += JsonString(Utf8(argv[i]));
  }
  line += "]}\n";
  HANDLE log = CreateFileW((Folder() + L"runs.txt").c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(log);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring profile;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg.rfind(L"--user-data-dir=", 0) == 0) profile = arg.substr(16);
  }
  HANDLE lock = INVALID_HANDLE_VALUE;
  if (!profile.empty()) {
    // The whole folder, as the real browser makes it.
    for (size_t at = profile.find_first_of(L"\\/", 3); at != std::wstring::npos;
         at = profile.find_first_of(L"\\/", at + 1)) {
      CreateDirectoryW(profile.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryW(profile.c_str(), nullptr);
    lock = CreateFileW((profile + L"\\lockfile").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
      Record(true, argc, argv);
      return 0;
    }
  }
  Record(false, argc, argv);
  const std::wstring end = Folder() + L"end";
  while (GetFileAttributesW(end.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
  return 0;
}
