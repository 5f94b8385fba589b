#include <windows.h>

#include <shellapi.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/wide_text.h"
#include "shell/player.h"

namespace tallyglass::shell {
namespace {

std::unexpected<Error> LastError(const std::string& doing) {
  return Fail(doing + ": " + platform::SystemMessage(GetLastError()));
}

// One name per folder, however it is spelled: the full path, in one case (Windows paths ignore
// case), hashed to fit the length a mutex name may have. Local\ keeps it to this logon session.
Result<std::wstring> MutexName() {
  wchar_t full[32768];
  DWORD n = GetFullPathNameW(L".", static_cast<DWORD>(std::size(full)), full, nullptr);
  if (n == 0 || n >= std::size(full)) return LastError("cannot name the working folder");
  std::wstring path(full, n);
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  std::string utf8 = platform::Utf8FromWide(path);
  if (sodium_init() < 0) return Fail("cannot name the working folder: no hash");
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(utf8.data()),
                     utf8.size(), nullptr, 0);
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  std::wstring name = L"Local\\Tallyglass-";
  for (unsigned char b : hash) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name;
}

std::string ReadAddress() {
  std::ifstream in(Instance::kAddressFile, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  return line.starts_with("http://127.0.0.1:") ? line : std::string();
}

}  // namespace

Result<Instance> Instance::Claim(std::chrono::milliseconds timeout) {
  auto name = MutexName();
  if (!name) return Fail(name.error());
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name->c_str());
    if (!mutex) return LastError("cannot claim the working folder");
    Instance instance;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      // A program that ended without letting go (a crash, a kill) left its address behind.
      DeleteFileW(platform::WideFromUtf8(kAddressFile).c_str());
      instance.mutex_ = mutex;
      return instance;
    }
    CloseHandle(mutex);
    instance.running_ = ReadAddress();
    if (!instance.running_.empty()) return instance;
    // The running one is still starting, or is ending and the folder is about to be free.
    if (std::chrono::steady_clock::now() >= deadline) {
      return Fail("another Tallyglass runs in this folder but does not say where");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Instance::Instance(Instance&& other) noexcept
    : mutex_(std::exchange(other.mutex_, nullptr)), running_(std::move(other.running_)) {}

Instance::~Instance() { Release(); }

Result<void> Instance::Publish(const std::string& address) {
  // Written beside and renamed into place, so a later start never reads half an address.
  const std::wstring file = platform::WideFromUtf8(kAddressFile);
  const std::wstring temporary = file + L".new";
  {
    std::ofstream out(std::filesystem::path(temporary), std::ios::binary | std::ios::trunc);
    out << address << "\n";
    out.close();
    if (!out) return Fail("cannot write " + std::string(kAddressFile));
  }
  if (!MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return LastError("cannot write " + std::string(kAddressFile));
  }
  return {};
}

void Instance::Release() {
  if (!mutex_) return;
  DeleteFileW(platform::WideFromUtf8(kAddressFile).c_str());
  CloseHandle(static_cast<HANDLE>(mutex_));
  mutex_ = nullptr;
}

Result<void> OpenBrowser(const std::string& address) {
  // Larger than 32 means success; the address is ours (127.0.0.1, a port, a hex token).
  auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", platform::WideFromUtf8(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (r <= 32) return Fail("cannot open the browser: error " + std::to_string(r));
  return {};
}

void UseParentConsole() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return;  // redirected: keep it
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
}

}  // namespace tallyglass::shell
