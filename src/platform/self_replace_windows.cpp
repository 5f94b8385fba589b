#include <windows.h>

#include <tlhelp32.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/self_replace.h"
#include "platform/wide_text.h"

namespace tallyglass::platform {
namespace {

std::unexpected<Error> LastError() { return Fail(SystemMessage(GetLastError())); }

// The full path of the file a process runs from.
std::optional<std::wstring> ImageOf(HANDLE process) {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    DWORD n = static_cast<DWORD>(name.size());
    if (QueryFullProcessImageNameW(process, 0, name.data(), &n)) {
      return std::wstring(name.data(), n);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || name.size() >= 32768) return std::nullopt;
    name.resize(name.size() * 2);
  }
}

ULONGLONG CreationTime(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return ULARGE_INTEGER{{created.dwLowDateTime, created.dwHighDateTime}}.QuadPart;
}

Result<void> WriteNewFile(const std::filesystem::path& file, std::string_view bytes) {
  auto out = File::OpenTruncate(file);
  if (!out) return Fail(out.error());
  if (auto r = out->Write(bytes); !r) return r;
  // On disk before the rename makes it the program, so a crash cannot leave a truncated one.
  if (auto r = out->Sync(); !r) return r;
  return out->Close();
}

}  // namespace

Result<std::filesystem::path> RunningExecutable() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return LastError();
    if (n < name.size()) return std::filesystem::path(std::wstring(name.data(), n));
    name.resize(name.size() * 2);  // truncated: the path is longer than the buffer
  }
}

Result<void> ReplaceExecutable(const std::filesystem::path& target, std::string_view bytes) {
  auto new_file = NewFileFor(target);
  auto old_file = OldFileFor(target);
  if (auto r = WriteNewFile(new_file, bytes); !r) return r;
  DeleteFileW(old_file.c_str());  // left by an earlier update; failing here changes nothing
  // A running program's file can't be deleted or overwritten, but it can be renamed.
  if (!MoveFileExW(target.c_str(), old_file.c_str(), 0)) return LastError();
  if (!MoveFileExW(new_file.c_str(), target.c_str(), 0)) {
    auto failed = LastError();
    MoveFileExW(old_file.c_str(), target.c_str(), 0);
    return failed;
  }
  // Fails while the old program runs, which is the usual case: hidden, it waits for the new
  // program's start or the next update to delete it.
  if (!DeleteFileW(old_file.c_str())) {
    DWORD attributes = GetFileAttributesW(old_file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      SetFileAttributesW(old_file.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
    }
  }
  return {};
}

Result<void> StartDetached(const std::filesystem::path& path) {
  // The command line names only the program, quoted for spaces in its path.
  std::wstring command_line = L"\"" + path.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // In a process group of its own, so that a Ctrl+C meant for the old console program's group
  // does not reach the new one; no handle of ours is inherited.
  if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                      &startup, &process)) {
    return LastError();
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

bool EndReplacedProcess(std::chrono::milliseconds grace) {
  // The program that started this one; an update's is the program it replaced, and ran from the
  // same file.
  DWORD parent = 0;
  if (HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
      snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == GetCurrentProcessId()) {
        parent = entry.th32ParentProcessID;
        break;
      }
    }
    CloseHandle(snapshot);
  }
  if (parent == 0 || parent == GetCurrentProcessId()) return false;
  HANDLE old = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                           FALSE, parent);
  if (!old) return false;  // ended already
  bool ended = false;
  // A process that took the id over after the parent ended was created after this one.
  // Both paths come from the same call, so that they compare alike.
  ULONGLONG created = CreationTime(old);
  auto self = ImageOf(GetCurrentProcess());
  auto image = ImageOf(old);
  if (created != 0 && created < CreationTime(GetCurrentProcess()) && self && image &&
      CompareStringOrdinal(self->c_str(), -1, image->c_str(), -1, TRUE) == CSTR_EQUAL &&
      WaitForSingleObject(old, static_cast<DWORD>(grace.count())) == WAIT_TIMEOUT) {
    ended = TerminateProcess(old, 0) != 0;
    if (ended) WaitForSingleObject(old, 5000);
  }
  CloseHandle(old);
  return ended;
}

namespace {

constexpr char kGuardFlag[] = "--end-stalled";
// Set once by ServeExitGuard in a program that can serve as its own guard.
std::atomic<bool> g_guard_known{false};

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool ParseUnsigned(const std::string& text, unsigned long long& out) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  errno = 0;
  out = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0;
}

// Starts the running executable as the guard of this process; nothing when it cannot be started
// (the process then ends as it would without one). No handle of ours is inherited.
void StartExitGuard(int status) {
  auto self = RunningExecutable();
  ULONGLONG created = CreationTime(GetCurrentProcess());
  if (!self || created == 0) return;
  std::wstring command_line = L"\"" + self->native() + L"\" " + WideFromUtf8(kGuardFlag) + L" " +
                              std::to_wstring(GetCurrentProcessId()) + L" " +
                              std::to_wstring(created) + L" " + std::to_wstring(status);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(self->c_str(), command_line.data(), nullptr, nullptr, FALSE,
                     DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                     nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace

bool ServeExitGuard(const std::vector<std::string>& args, std::chrono::milliseconds grace) {
  if (args.empty() || args[0] != kGuardFlag) {
    g_guard_known.store(true);
    return false;
  }
  unsigned long long pid = 0, created = 0, status = 0;
  if (args.size() != 4 || !ParseUnsigned(args[1], pid) || !ParseUnsigned(args[2], created) ||
      !ParseUnsigned(args[3], status) || pid > 0xFFFFFFFFull || status > 0xFFFFFFFFull) {
    return true;  // not a guard's arguments: ends nothing
  }
  HANDLE guarded = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                               FALSE, static_cast<DWORD>(pid));
  if (!guarded) return true;  // ended already
  if (CreationTime(guarded) == created &&
      WaitForSingleObject(guarded, static_cast<DWORD>(grace.count())) == WAIT_TIMEOUT) {
    TerminateProcess(guarded, static_cast<UINT>(status));
    WaitForSingleObject(guarded, 5000);
  }
  CloseHandle(guarded);
  return true;
}

void ExitNow(int status) {
  if (g_guard_known.load() && UnderWine()) StartExitGuard(status);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  std::_Exit(status);
}

}  // namespace tallyglass::platform
