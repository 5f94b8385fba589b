#include "windows/process.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/wide_text.h"

namespace tallyglass::testing {
namespace {

using platform::Utf8FromWide;
using platform::WideFromUtf8;

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// This process's environment with the changes, as the sorted block CreateProcessW takes.
std::wstring EnvironmentBlock(const EnvChanges& changes) {
  struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
      return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    }
  };
  std::map<std::wstring, std::wstring, NoCase> vars;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::wstring entry(p);
    size_t eq = entry.find(L'=', 1);  // "=C:=C:\dir" entries start with '='
    if (eq == std::wstring::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    if (value)
      vars[WideFromUtf8(name)] = WideFromUtf8(*value);
    else
      vars.erase(WideFromUtf8(name));
  }
  std::wstring out;
  for (const auto& [name, value] : vars) out += name + L"=" + value + L'\0';
  return out + L'\0';
}

std::mutex g_start_mu;  // one start at a time, so that no child inherits another's pipe

}  // namespace

struct WindowsProcess::State {
  PROCESS_INFORMATION process{};
  std::thread readers[2];
  mutable std::mutex mu;
  std::condition_variable changed;
  std::string text[2];  // standard output, standard error; guarded by mu
};

WindowsProcess::WindowsProcess(const std::vector<std::string>& argv,
                               const std::filesystem::path& cwd, const EnvChanges& env,
                               Console console)
    : state_(std::make_unique<State>()) {
  std::wstring command_line;
  for (const auto& arg : argv) {
    if (!command_line.empty()) command_line += L' ';
    command_line += Quote(WideFromUtf8(arg));
  }
  std::wstring environment = EnvironmentBlock(env);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end[2], write_end[2];
  std::lock_guard start(g_start_mu);
  for (int i = 0; i < 2; ++i) {
    if (!CreatePipe(&read_end[i], &write_end[i], &inherit, 0)) {
      throw std::runtime_error("CreatePipe failed");
    }
    SetHandleInformation(read_end[i], HANDLE_FLAG_INHERIT, 0);
  }
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = write_end[0];
  startup.hStdError = write_end[1];
  // A process group of its own, so that a Ctrl+C meant for this process does not reach it.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT |
                      (console == Console::Own ? CREATE_NEW_CONSOLE : CREATE_NEW_PROCESS_GROUP);
  BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags,
                                environment.data(), cwd.c_str(), &startup, &state_->process);
  DWORD error = GetLastError();
  CloseHandle(nul);
  CloseHandle(write_end[0]);
  CloseHandle(write_end[1]);
  if (!started) {
    CloseHandle(read_end[0]);
    CloseHandle(read_end[1]);
    throw std::runtime_error("cannot start " + argv.at(0) + ": error " + std::to_string(error));
  }
  for (int i = 0; i < 2; ++i) {
    state_->readers[i] = std::thread([state = state_.get(), pipe = read_end[i], i] {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::lock_guard lock(state->mu);
        state->text[i].append(buffer, got);
        state->changed.notify_all();
      }
      CloseHandle(pipe);
    });
  }
}

WindowsProcess::~WindowsProcess() {
  if (WaitForSingleObject(state_->process.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(state_->process.hProcess, 1);
    WaitForSingleObject(state_->process.hProcess, INFINITE);
  }
  for (auto& reader : state_->readers) {
    if (reader.joinable()) reader.join();
  }
  CloseHandle(state_->process.hThread);
  CloseHandle(state_->process.hProcess);
}

bool WindowsProcess::WaitForError(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mu);
  return state_->changed.wait_for(lock, timeout,
                                  [&] { return state_->text[1].find(text) != std::string::npos; });
}

void WindowsProcess::Interrupt() {
  // Ctrl+C goes to every process at a console; to press it at the program's console this process
  // joins that console for a moment, ignoring the key itself.
  SetConsoleCtrlHandler(nullptr, TRUE);
  FreeConsole();
  if (AttachConsole(state_->process.dwProcessId)) {
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    FreeConsole();
  }
}

std::optional<int> WindowsProcess::Wait(std::chrono::milliseconds timeout) {
  DWORD waited = WaitForSingleObject(state_->process.hProcess, static_cast<DWORD>(timeout.count()));
  if (waited != WAIT_OBJECT_0) return std::nullopt;
  // The program has ended; its pipes end with it (unless a program it started still holds them).
  for (auto& reader : state_->readers) {
    if (reader.joinable()) reader.join();
  }
  DWORD code = 0;
  GetExitCodeProcess(state_->process.hProcess, &code);
  return static_cast<int>(code);
}

unsigned long WindowsProcess::id() const { return state_->process.dwProcessId; }

unsigned long long WindowsProcess::created() const {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(state_->process.hProcess, &created, &exited, &kernel, &user)) return 0;
  return ULARGE_INTEGER{{created.dwLowDateTime, created.dwHighDateTime}}.QuadPart;
}

std::string WindowsProcess::out() const {
  std::lock_guard lock(state_->mu);
  return state_->text[0];
}

std::string WindowsProcess::err() const {
  std::lock_guard lock(state_->mu);
  return state_->text[1];
}

WindowsRun RunWindows(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                      const EnvChanges& env, std::chrono::milliseconds timeout) {
  WindowsProcess process(argv, cwd, env);
  auto code = process.Wait(timeout);
  return WindowsRun{code.value_or(-1), process.out(), process.err()};
}

}  // namespace tallyglass::testing
