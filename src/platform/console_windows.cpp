#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/console.h"
#include "platform/wide_text.h"

namespace tallyglass::platform {

struct InterruptHandler::State {
  explicit State(std::function<void()> f) : on_interrupt(std::move(f)) {}
  std::function<void()> on_interrupt;
  std::atomic<bool> interrupted{false};
};

namespace {

// The live handler's state; the system calls ConsoleControl on a thread of its own.
std::mutex g_mu;
InterruptHandler::State* g_active = nullptr;  // guarded by g_mu

BOOL WINAPI ConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      break;
    default:
      return FALSE;  // logoff and shutdown: the system's default
  }
  std::lock_guard lock(g_mu);
  InterruptHandler::State* state = g_active;
  if (!state) return FALSE;
  // The next interrupt takes the default way and ends the process.
  SetConsoleCtrlHandler(ConsoleControl, FALSE);
  g_active = nullptr;
  if (!state->interrupted.exchange(true)) state->on_interrupt();
  return TRUE;
}

// What the console was set to before this program changed it. The code page and the modes
// belong to the console, not to the program, and would outlast it in the user's window.
UINT g_consoleCodePage = 0;
DWORD g_errorMode = 0;
bool g_errorModeChanged = false;

void RestoreConsole() {
  if (g_consoleCodePage) SetConsoleOutputCP(g_consoleCodePage);
  if (g_errorModeChanged) SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), g_errorMode);
}

}  // namespace

void PrepareConsole() {
  g_consoleCodePage = GetConsoleOutputCP();
  if (g_consoleCodePage) {
    SetConsoleOutputCP(CP_UTF8);
    std::atexit(RestoreConsole);
  }
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return out;
}

bool StderrRewritesLines() {
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return false;
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode)) return false;  // not a console
  // Consoles before Windows 10 don't know escape sequences; they get a line per report.
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  if (!SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  g_errorMode = mode;
  g_errorModeChanged = true;
  return true;
}

InterruptHandler::InterruptHandler(std::function<void()> on_interrupt)
    : state_(std::make_unique<State>(std::move(on_interrupt))) {
  std::lock_guard lock(g_mu);
  g_active = state_.get();
  SetConsoleCtrlHandler(ConsoleControl, TRUE);
}

InterruptHandler::~InterruptHandler() {
  std::lock_guard lock(g_mu);
  if (g_active == state_.get()) {
    SetConsoleCtrlHandler(ConsoleControl, FALSE);
    g_active = nullptr;
  }
}

bool InterruptHandler::Interrupted() const { return state_->interrupted.load(); }

}  // namespace tallyglass::platform
