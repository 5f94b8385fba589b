#include <windows.h>

#include <io.h>

#include "platform/file.h"
#include "platform/wide_text.h"

namespace tallyglass::platform {
namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::unexpected<Error> LastError() { return Fail(SystemMessage(GetLastError())); }

// Every file is shared for reading, writing and deleting: the game keeps its log open for
// writing while we read it, and a file we hold must not stop the player from moving it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Result<HANDLE> Open(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  // Handles are not inherited (the CreateFileW default): a program we start gets none of ours.
  HANDLE h = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  return h;
}

}  // namespace

Result<File> File::OpenRead(const std::filesystem::path& path) {
  auto h = Open(path, GENERIC_READ, OPEN_EXISTING);
  if (!h) return Fail(h.error());
  return File(reinterpret_cast<std::intptr_t>(*h));
}

Result<File> File::OpenAppend(const std::filesystem::path& path) {
  // Append-only access makes the system put every write at the end, as O_APPEND does.
  auto h = Open(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
  if (!h) return Fail(h.error());
  return File(reinterpret_cast<std::intptr_t>(*h));
}

Result<File> File::OpenTruncate(const std::filesystem::path& path) {
  auto h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!h) return Fail(h.error());
  return File(reinterpret_cast<std::intptr_t>(*h));
}

Result<File> File::CreateNew(const std::filesystem::path& path) {
  auto h = Open(path, GENERIC_WRITE, CREATE_NEW);
  if (!h) return Fail(h.error());
  return File(reinterpret_cast<std::intptr_t>(*h));
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) CloseHandle(AsHandle(handle_));
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

File::~File() {
  if (handle_ != kNone) CloseHandle(AsHandle(handle_));
}

Result<FileInfo> File::Info() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AsHandle(handle_), &info)) return LastError();
  const DWORD type = GetFileType(AsHandle(handle_));
  const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  ULARGE_INTEGER written;
  written.LowPart = info.ftLastWriteTime.dwLowDateTime;
  written.HighPart = info.ftLastWriteTime.dwHighDateTime;
  return FileInfo{type == FILE_TYPE_DISK && !directory,
                  directory,
                  info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                  static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                            info.nFileSizeLow),
                  static_cast<std::int64_t>(written.QuadPart) * 100};  // 100 ns ticks since 1601
}

Result<std::size_t> File::ReadAt(std::uint64_t offset, char* buffer, std::size_t len) const {
  std::size_t have = 0;
  while (have < len) {
    // An OVERLAPPED with an offset reads there without a shared file position.
    OVERLAPPED at{};
    const std::uint64_t pos = offset + have;
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(len - have, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), buffer + have, want, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return LastError();
    }
    if (got == 0) break;
    have += got;
  }
  return have;
}

Result<void> File::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!WriteFile(AsHandle(handle_), bytes.data(), want, &put, nullptr)) return LastError();
    bytes.remove_prefix(put);
  }
  return {};
}

Result<void> File::Sync() {
  if (!FlushFileBuffers(AsHandle(handle_))) return LastError();
  return {};
}

Result<void> File::Close() {
  HANDLE h = AsHandle(handle_);
  handle_ = kNone;
  if (h != INVALID_HANDLE_VALUE && !CloseHandle(h)) return LastError();
  return {};
}

std::string ErrorText(const std::error_code& error) {
  if (error.category() == std::system_category()) return SystemMessage(error.value());
  return error.message();
}

bool WriteToDescriptor(int fd, std::string_view bytes) {
  // The C library's descriptors of standard output and error are in binary mode (see
  // PrepareConsole), so bytes pass unchanged.
  while (!bytes.empty()) {
    const unsigned want = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
    int n = ::_write(fd, bytes.data(), want);
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tallyglass::platform
