// The reader of the game's table files. A table file is: 4 bytes N (unsigned, little-endian), N
// bytes we skip unread, then one protobuf message, the table, running to the end of the file.
// The file of a table is <data dir>/Table/<sub-dir>/<message name>.bytes. Everything here is
// stateless and safe to call from any thread; nothing is logged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "platform/file.h"
#include "util/result.h"

namespace tallyglass::service {

// What tells one version of a file from another without reading it. A rewrite by rename gives a
// new inode; a rewrite in place changes the size or the modification time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;

  bool operator==(const FileIdentity&) const = default;
};

// Joins data dir, "Table", sub-dir and "<messageName>.bytes": empty parts are dropped, separators
// are collapsed and "." and ".." are resolved lexically, so an empty sub-dir leaves no trace.
std::string TablePath(std::string_view gameDataDir, std::string_view subDir,
                      std::string_view messageName);

// A file opened for reading; closed when the object goes away.
class TableFile {
 public:
  // Fails with the system's text, e.g. "open /x/Table/GachaData.bytes: No such file or directory".
  static Result<TableFile> Open(const std::string& path);

  TableFile(TableFile&&) noexcept = default;
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;
  TableFile& operator=(TableFile&&) = delete;

  // The identity of the open file (what ReadAll will read).
  Result<FileIdentity> Identity() const;
  // The whole file.
  Result<std::string> ReadAll() const;

 private:
  TableFile(platform::File file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}
  platform::File file_;
  std::string path_;
};

// Decodes the bytes of a whole table file into message (cleared first). A file shorter than its
// header or than 4 + N is an ordinary error; malformed protobuf data or invalid UTF-8 in a string
// answers the decoder's error. Undeclared fields are skipped; an empty remainder is a table with
// no rows. path only names the file in error texts.
Result<void> ParseTableBytes(std::string_view bytes, google::protobuf::Message& message,
                             std::string_view path);

// Reads the table of message's type from its file below the data dir and decodes it into message.
// On error the message's content is unspecified.
Result<void> GetTableData(std::string_view gameDataDir, std::string_view subDir,
                          google::protobuf::Message& message);

}  // namespace tallyglass::service
