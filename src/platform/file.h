// Files through the system's own calls, where the standard streams can't say what we need: read
// at an offset without moving a shared position, let the game keep writing (and on Windows also
// rename or delete) a file we read, append whole lines that other processes append to as well,
// create a file only if it does not exist, and tell one version of a file from another.
//
// Errors carry the system's own text ("No such file or directory" here, "The system cannot find
// the file specified." on Windows); callers put the operation and the path in front. A File is
// used by one thread at a time; distinct Files are independent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.h"

namespace tallyglass::platform {

// What tells one version of a file from another without reading it: a rewrite by rename gives a
// new file id, a rewrite in place changes the size or the modification time.
struct FileInfo {
  bool regular = false;  // a plain file (not a directory, pipe or device)
  bool directory = false;
  std::uint64_t device = 0;  // device number, or the volume serial number on Windows
  std::uint64_t id = 0;      // inode number, or the file index on Windows
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;  // last modification, in nanoseconds since an epoch of the system's
};

class File {
 public:
  // For reading. Others may keep the file open for writing, renaming or deleting meanwhile, and
  // opening a pipe never waits for a writer.
  static Result<File> OpenRead(const std::filesystem::path& path);
  // For appending, created when missing: every write lands at the end, also when other processes
  // append to the same file.
  static Result<File> OpenAppend(const std::filesystem::path& path);
  // For writing, emptied when it exists, created (as the umask allows) when missing.
  static Result<File> OpenTruncate(const std::filesystem::path& path);
  // Created for writing; fails when anything already has the name.
  static Result<File> CreateNew(const std::filesystem::path& path);

  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  Result<FileInfo> Info() const;
  // Reads up to len bytes at offset; fewer only at the end of the file (0 there).
  Result<std::size_t> ReadAt(std::uint64_t offset, char* buffer, std::size_t len) const;
  // Writes all of bytes (at the end, for an appending file).
  Result<void> Write(std::string_view bytes);
  // Flushes the file's data to the disk.
  Result<void> Sync();
  // Closes now, answering a failure that a plain destruction would drop.
  Result<void> Close();

 private:
  // An fd here, a HANDLE on Windows.
  using Handle = std::intptr_t;
  static constexpr Handle kNone = -1;
  explicit File(Handle handle) : handle_(handle) {}
  Handle handle_;
};

// A new, empty file whose name is base followed by a suffix no file has yet, created at once (so
// no one else can take the name) and closed again. Answers its path.
Result<std::filesystem::path> CreateUniqueFile(const std::filesystem::path& base);

// Writes all of bytes to a descriptor the C library opened (standard output, standard error).
// Answers false when that fails.
bool WriteToDescriptor(int fd, std::string_view bytes);

// The text of an error std::filesystem reported, in UTF-8. (On Windows its own message() is in
// the ANSI code page, which on a Chinese system is not UTF-8.)
std::string ErrorText(const std::error_code& error);

}  // namespace tallyglass::platform
