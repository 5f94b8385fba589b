// Writes game table files the way the game lays them out: 4 bytes N (little-endian), N bytes of
// filler, then the serialized table message. For tests, benchmarks, the demo and the end-to-end
// runs; the program itself never writes a table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <google/protobuf/message.h>

namespace tallyglass::gamedata {

// The bytes of a table file: header N = filler.size(), the filler, then the message body.
std::string TableFileBytes(std::string_view body, std::string_view filler = {});
std::string TableFileBytes(const google::protobuf::Message& table, std::string_view filler = {});

// Writes bytes to path, creating parent folders. The file is written beside its place and renamed
// over it, so a reader never sees half a file and a rewrite always gives a new inode.
// Throws std::runtime_error when the file cannot be written (these are tools, not the program).
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Writes table to <dataDir>/Table/<subDir>/<message name>.bytes with the given filler.
std::filesystem::path WriteTable(const std::filesystem::path& dataDir, std::string_view subDir,
                                 const google::protobuf::Message& table,
                                 std::string_view filler = {});

}  // namespace tallyglass::gamedata
