#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file.h"

namespace tallyglass::platform {
namespace {

std::unexpected<Error> SystemError(int err) { return Fail(std::strerror(err)); }

Result<File> OpenWith(const std::filesystem::path& path, int flags, auto make) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return SystemError(errno);
  return make(fd);
}

}  // namespace

Result<File> File::OpenRead(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO in a file's place can't stall the open.
  return OpenWith(path, O_RDONLY | O_NONBLOCK, [](int fd) { return File(fd); });
}

Result<File> File::OpenAppend(const std::filesystem::path& path) {
  return OpenWith(path, O_RDWR | O_APPEND | O_CREAT, [](int fd) { return File(fd); });
}

Result<File> File::OpenTruncate(const std::filesystem::path& path) {
  return OpenWith(path, O_WRONLY | O_TRUNC | O_CREAT, [](int fd) { return File(fd); });
}

Result<File> File::CreateNew(const std::filesystem::path& path) {
  return OpenWith(path, O_WRONLY | O_CREAT | O_EXCL, [](int fd) { return File(fd); });
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

File::~File() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

Result<FileInfo> File::Info() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return SystemError(errno);
  return FileInfo{
      S_ISREG(st.st_mode),
      S_ISDIR(st.st_mode),
      static_cast<std::uint64_t>(st.st_dev),
      static_cast<std::uint64_t>(st.st_ino),
      static_cast<std::int64_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

Result<std::size_t> File::ReadAt(std::uint64_t offset, char* buffer, std::size_t len) const {
  std::size_t have = 0;
  while (have < len) {
    ssize_t n = ::pread(static_cast<int>(handle_), buffer + have, len - have,
                        static_cast<off_t>(offset + have));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return have;
}

Result<void> File::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> File::Sync() {
  if (::fsync(static_cast<int>(handle_)) != 0) return SystemError(errno);
  return {};
}

Result<void> File::Close() {
  int fd = static_cast<int>(handle_);
  handle_ = kNone;
  if (fd >= 0 && ::close(fd) != 0) return SystemError(errno);
  return {};
}

std::string ErrorText(const std::error_code& error) { return error.message(); }

bool WriteToDescriptor(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tallyglass::platform
