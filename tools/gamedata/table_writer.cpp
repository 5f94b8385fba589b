#include "gamedata/table_writer.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace tallyglass::gamedata {

std::string TableFileBytes(std::string_view body, std::string_view filler) {
  std::string out;
  out.reserve(4 + filler.size() + body.size());
  auto n = static_cast<std::uint32_t>(filler.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out.append(filler);
  out.append(body);
  return out;
}

std::string TableFileBytes(const google::protobuf::Message& table, std::string_view filler) {
  std::string body;
  if (!table.SerializeToString(&body)) {
    throw std::runtime_error("cannot serialize " + table.GetDescriptor()->name());
  }
  return TableFileBytes(body, filler);
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::create_directories(path.parent_path());
  auto temp = path;
  temp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  std::filesystem::rename(temp, path);
}

std::filesystem::path WriteTable(const std::filesystem::path& dataDir, std::string_view subDir,
                                 const google::protobuf::Message& table, std::string_view filler) {
  auto path = dataDir / "Table";
  if (!subDir.empty()) path /= subDir;
  path /= table.GetDescriptor()->name() + ".bytes";
  WriteFileAtomically(path, TableFileBytes(table, filler));
  return path;
}

}  // namespace tallyglass::gamedata
