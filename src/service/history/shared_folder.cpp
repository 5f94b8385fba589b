#include "service/history/shared_folder.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "db/settings.h"
#include "logger/logger.h"
#include "platform/file.h"
#include "platform/host_name.h"
#include "platform/path.h"
#include "service/history/backup.h"
#include "service/history/export.h"
#include "service/history/import.h"
#include "service/history/interchange_reader.h"
#include "util/file_bytes.h"

namespace tallyglass::service {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kPrefix = "Tallyglass-";
constexpr std::string_view kSuffix = ".json";
constexpr std::size_t kMaxNameBytes = 64;

// The file's name of a machine: "Tallyglass-NAME.json".
std::string SharedFileName(std::string_view name) {
  return std::string(kPrefix) + std::string(name) + std::string(kSuffix);
}

struct Settings {
  std::string dir;
  std::string name;
};

// The settings as stored; a setting that is missing or not ours to read means sharing is off.
Result<Settings> LoadSettings(db::Database& db) {
  auto found = db::FindSetting(db, kSharedFolderSetting);
  if (!found) return Fail(found.error());
  Settings s;
  if (!*found) return s;
  Json j = Json::parse((*found)->Value, nullptr, false);
  if (!j.is_object()) return s;
  if (auto d = j.find("dir"); d != j.end() && d->is_string()) s.dir = d->get<std::string>();
  if (auto n = j.find("name"); n != j.end() && n->is_string()) s.name = n->get<std::string>();
  return s;
}

// Writes a setting in one write transaction (looked up first, so a key stays unique).
Result<void> StoreSetting(db::Database& db, std::string_view key, const std::string& value) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return db::InTransaction(**conn, [&]() -> Result<void> {
    auto found = db::FindSetting(**conn, key);
    if (!found) return Fail(found.error());
    model::Setting setting{std::string(key), value};
    return *found ? db::UpdateSetting(**conn, setting) : db::InsertSetting(**conn, setting);
  });
}

Result<void> StoreSettings(db::Database& db, const Settings& s) {
  return StoreSetting(db, kSharedFolderSetting, Json{{"dir", s.dir}, {"name", s.name}}.dump());
}

// What was last written and read, and the warnings of each: {"lastWritten": {"time", "file"},
// "lastRead": {"time", "files"}, "writeWarnings": [...], "readWarnings": [...]}.
Json LoadStatus(db::Database& db) {
  auto found = db::FindSetting(db, kSharedStatusSetting);
  if (!found || !*found) return Json::object();
  Json j = Json::parse((*found)->Value, nullptr, false);
  return j.is_object() ? j : Json::object();
}

// Changes the status by change, read and written again: the reading and the writing, which may run
// in other processes, keep each other's part.
template <class F>
void UpdateStatus(db::Database& db, F change) {
  Json status = LoadStatus(db);
  change(status);
  if (auto r = StoreSetting(db, kSharedStatusSetting,
                            status.dump(-1, ' ', false, Json::error_handler_t::replace));
      !r) {
    logger::Warn().Err(r.error()).Msg("cannot keep the shared folder's status");
  }
}

std::vector<std::string> Strings(const Json& j) {
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const Json& e : j) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

void LogWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) logger::Warn().Str("warning", w).Msg("shared folder");
}

// The machine's name as a file name gives it: "Tallyglass-NAME.json", or a sync tool's copy of it
// ("Tallyglass-NAME.sync-conflict-20260101-120000-ABCDEFG.json",
// "Tallyglass-NAME (conflicted copy).json").
std::string MachineOf(std::string_view file) {
  file.remove_prefix(kPrefix.size());
  file.remove_suffix(kSuffix.size());
  for (std::string_view cut : {std::string_view(".sync-conflict-"), std::string_view(" (")}) {
    if (auto at = file.find(cut); at != std::string_view::npos) file = file.substr(0, at);
  }
  return std::string(file);
}

std::int64_t ModifiedSeconds(const fs::directory_entry& entry) {
  std::error_code ec;
  auto when = entry.last_write_time(ec);
  if (ec) return 0;
  auto sys = std::chrono::file_clock::to_sys(when);
  return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

// Every other machine's file in dir, by name; ours is never among them. Our own temporary file
// begins with a dot, as the sync tools' do, and is no other machine's file either.
Result<std::vector<SharedFile>> OtherFiles(const std::string& dir, const std::string& name) {
  const std::string ours = SharedFileName(name);
  std::vector<SharedFile> out;
  std::error_code ec;
  fs::directory_iterator it(platform::PathFromUtf8(dir), ec);
  if (ec) return Fail("the shared folder " + dir + " cannot be read: " + platform::ErrorText(ec));
  for (const fs::directory_entry& entry : it) {
    std::string file = platform::Utf8FromPath(entry.path().filename());
    if (!file.starts_with(kPrefix) || !file.ends_with(kSuffix) ||
        file.size() <= kPrefix.size() + kSuffix.size() || file == ours) {
      continue;
    }
    if (!entry.is_regular_file(ec)) continue;
    out.push_back(SharedFile{file, MachineOf(file), ModifiedSeconds(entry)});
  }
  std::ranges::sort(out, {}, &SharedFile::File);
  return out;
}

// A file's size and modification time (nanoseconds), or nullopt when it cannot be looked at.
std::optional<std::pair<std::int64_t, std::int64_t>> FileIdentity(const std::string& path) {
  auto file = platform::File::OpenRead(platform::PathFromUtf8(path));
  if (!file) return std::nullopt;
  auto info = file->Info();
  if (!info || !info->regular) return std::nullopt;
  return std::pair(info->size, info->mtime_ns);
}

// Our file, written whole under a temporary name in dir and renamed over the one before. Answers
// its path.
Result<std::string> WriteOurs(db::Database& db, const std::string& dir, const std::string& name) {
  ExportOptions options;
  options.format = ExportFormat::Json;
  options.evenEmpty = true;
  auto bytes = ExportBytes(db, options);
  if (!bytes) return Fail("cannot gather the history: " + bytes.error().text);
  const fs::path folder = platform::PathFromUtf8(dir);
  const fs::path target = folder / platform::PathFromUtf8(SharedFileName(name));
  const std::string shown = platform::Utf8FromPath(target);
  // A name of its own for each writing: the window and an hourly sync on one store may write at
  // once, and neither may rename the other's half-written file into place.
  auto unique =
      platform::CreateUniqueFile(folder / platform::PathFromUtf8("." + SharedFileName(name)));
  if (!unique) return Fail("cannot write " + shown + ": " + unique.error().text);
  const fs::path scratch = *unique;
  auto written = [&]() -> Result<void> {
    auto file = platform::File::OpenTruncate(scratch);
    if (!file) return Fail(file.error());
    if (auto r = file->Write(*bytes); !r) return r;
    return file->Close();
  }();
  std::error_code ec;
  if (written) {
    // Replaces the file before, on Windows too.
    fs::rename(scratch, target, ec);
    if (ec) written = Fail(platform::ErrorText(ec));
  }
  if (!written) {
    fs::remove(scratch, ec);
    return Fail("cannot write " + shown + ": " + written.error().text);
  }
  return shown;
}

// What the status keeps of our file as we wrote it: when, where, and its size and modification
// time, by which a file that another machine wrote under our name is told from ours.
Json WrittenStatus(const std::string& path) {
  Json w = {{"time", Now()}, {"file", path}};
  auto info = FileIdentity(path);
  if (info) {
    w["size"] = info->first;
    w["mtime"] = info->second;
  }
  return w;
}

// The settings with the name filled in.
Settings Effective(Settings s) {
  if (s.name.empty()) s.name = DefaultMachineName();
  return s;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const SharedFolderState& s) {
  j = nlohmann::ordered_json::object();
  j["dir"] = s.Dir;
  j["name"] = s.Name;
  if (s.LastWrittenTime) {
    j["lastWritten"] = {{"time", *s.LastWrittenTime}, {"file", s.LastWrittenFile}};
  } else {
    j["lastWritten"] = nullptr;
  }
  if (s.LastReadTime) {
    j["lastRead"] = {{"time", *s.LastReadTime}, {"files", s.LastReadFiles}};
  } else {
    j["lastRead"] = nullptr;
  }
  j["others"] = nlohmann::ordered_json::array();
  for (const SharedFile& f : s.Others) {
    j["others"].push_back({{"file", f.File}, {"name", f.Name}, {"modified", f.Modified}});
  }
  j["warnings"] = s.Warnings;
}

std::optional<std::string> CheckMachineName(std::string_view name) {
  const std::string quoted = "\"" + std::string(name.substr(0, kMaxNameBytes)) + "\"";
  if (name.empty()) return "the machine's name is empty";
  if (name.size() > kMaxNameBytes) {
    return "the machine's name is longer than " + std::to_string(kMaxNameBytes) + " bytes";
  }
  if (name.front() == '.' || name.front() == ' ' || name.back() == ' ' || name.back() == '.') {
    return "the machine's name may not begin or end with a dot or a space";
  }
  for (unsigned char c : name) {
    const bool ascii = c < 0x80;
    if (ascii && !(std::isalnum(c) || c == ' ' || c == '.' || c == '-' || c == '_')) {
      return "the machine's name may hold letters, digits, spaces, '.', '-' and '_' only";
    }
  }
  // Letters of other scripts are UTF-8; anything else cannot name a file on every system.
  try {
    (void)Json(std::string(name)).dump();
  } catch (const Json::exception&) {
    return std::string("the machine's name is not UTF-8 text");
  }
  return std::nullopt;
}

std::string DefaultMachineName() {
  std::string name;
  for (unsigned char c : platform::HostName()) {
    name += (c >= 0x80 || std::isalnum(c) || c == '-' || c == '_') ? static_cast<char>(c) : '-';
  }
  if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
  while (!name.empty() && (name.back() == '-' || (name.back() & 0xC0) == 0x80 ||
                           static_cast<unsigned char>(name.back()) >= 0xC0)) {
    // Never a cut UTF-8 character at the end, nor a trailing dash.
    if (CheckMachineName(name) == std::nullopt) break;
    name.pop_back();
  }
  if (name.empty() || CheckMachineName(name)) return "Tallyglass";
  return name;
}

Result<SharedFolderState> GetSharedFolder(db::Database& db) {
  auto settings = LoadSettings(db);
  if (!settings) return Fail(settings.error());
  Settings s = Effective(*settings);
  SharedFolderState state;
  state.Dir = s.dir;
  state.Name = s.name;
  Json status = LoadStatus(db);
  if (auto w = status.find("lastWritten"); w != status.end() && w->is_object()) {
    state.LastWrittenTime = w->value("time", std::int64_t{0});
    state.LastWrittenFile = w->value("file", std::string());
  }
  if (auto r = status.find("lastRead"); r != status.end() && r->is_object()) {
    state.LastReadTime = r->value("time", std::int64_t{0});
    if (auto files = r->find("files"); files != r->end()) state.LastReadFiles = Strings(*files);
  }
  if (s.dir.empty()) return state;
  for (const char* key : {"readWarnings", "writeWarnings"}) {
    if (auto w = status.find(key); w != status.end()) {
      for (std::string& text : Strings(*w)) state.Warnings.push_back(std::move(text));
    }
  }
  auto others = OtherFiles(s.dir, s.name);
  if (others) {
    state.Others = std::move(*others);
  } else {
    state.Warnings.push_back(others.error().text);
  }
  return state;
}

namespace {

// Our file's name when the file under it is not the one we wrote last (another machine of the
// same name wrote it, which the folder's sync tool then carried here); nullopt otherwise, or
// when we never wrote one there (unless neverWritten: then any file there counts).
std::optional<std::string> OwnFileWrittenElsewhere(db::Database& db, const Settings& s,
                                                   bool neverWritten = false) {
  const std::string file = SharedFileName(s.name);
  const std::string path =
      platform::Utf8FromPath(platform::PathFromUtf8(s.dir) / platform::PathFromUtf8(file));
  auto now = FileIdentity(path);
  if (!now) return std::nullopt;
  Json status = LoadStatus(db);
  auto w = status.find("lastWritten");
  if (w == status.end() || !w->is_object() || w->value("file", std::string()) != path ||
      !w->contains("size")) {
    return neverWritten ? std::optional(file) : std::nullopt;
  }
  if (w->value("size", std::int64_t{-1}) == now->first &&
      w->value("mtime", std::int64_t{-1}) == now->second) {
    return std::nullopt;
  }
  return file;
}

}  // namespace

Result<SharedFolderState> SetSharedFolder(db::Database& db, const std::string& dir,
                                          const std::string& name, SharedRead* readOut) {
  auto current = LoadSettings(db);
  if (!current) return Fail(current.error());
  if (!name.empty()) {
    if (auto refused = CheckMachineName(name)) return Fail(*refused);
  }
  if (dir.empty()) {
    // Off: the name stays for the next time it is turned on.
    Settings off{"", name.empty() ? current->name : name};
    if (auto r = StoreSettings(db, off); !r) return Fail(r.error());
    logger::Info().Msg("shared folder turned off");
    return GetSharedFolder(db);
  }
  if (auto refused = CheckSharedFolder(dir)) return Fail(*refused);
  std::error_code ec;
  const std::string absolute =
      platform::Utf8FromPath(fs::absolute(platform::PathFromUtf8(dir), ec));
  Settings chosen{absolute, name.empty() ? DefaultMachineName() : name};
  // A file already under our name that we did not write (another machine of that name, or this
  // one before its store was replaced) is merged before ours takes its place: nothing of it is
  // lost, and its machine merges ours in turn.
  if (auto own = OwnFileWrittenElsewhere(db, chosen, /*neverWritten=*/true)) {
    const fs::path path = platform::PathFromUtf8(chosen.dir) / platform::PathFromUtf8(*own);
    auto bytes = util::ReadFileBytes(path);
    auto file = bytes ? ReadInterchange(*bytes) : Result<InterchangeFile>(Fail(bytes.error()));
    if (file) (void)MergeInterchange(db, *file);
  }
  // Our file is written first: a folder we cannot write in is refused before it is used.
  auto written = WriteOurs(db, chosen.dir, chosen.name);
  if (!written) return Fail(written.error());
  if (auto r = StoreSettings(db, chosen); !r) return Fail(r.error());
  logger::Info().Str("dir", chosen.dir).Str("name", chosen.name).Msg("shared folder set");
  UpdateStatus(db, [&](Json& status) {
    status = Json::object();
    status["lastWritten"] = WrittenStatus(*written);
  });
  auto read = ReadSharedFolder(db);
  if (!read) return Fail(read.error());
  if (readOut) *readOut = *read;
  return GetSharedFolder(db);
}

std::optional<std::string> CheckSharedFolder(const std::string& dir) {
  std::error_code ec;
  const fs::path path = platform::PathFromUtf8(dir);
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return "the folder " + dir + " does not exist";
  if (!fs::is_directory(status)) return dir + " is not a folder";
  return std::nullopt;
}

Result<SharedRead> ReadSharedFolder(db::Database& db) {
  auto settings = LoadSettings(db);
  if (!settings) return Fail(settings.error());
  SharedRead read;
  if (settings->dir.empty()) return read;
  const Settings s = Effective(*settings);
  auto others = OtherFiles(s.dir, s.name);
  if (others) {
    if (auto own = OwnFileWrittenElsewhere(db, s)) {
      read.Warnings.push_back(*own + " was written by another machine of the same name, so it was "
                                     "merged too; give each machine a name of its own (share DIR "
                                     "--name NAME)");
      others->insert(others->begin(), SharedFile{*own, s.name, 0});
    }
  }
  if (!others) {
    read.Warnings.push_back(others.error().text);
  } else {
    for (const SharedFile& f : *others) {
      const fs::path path = platform::PathFromUtf8(s.dir) / platform::PathFromUtf8(f.File);
      auto bytes = util::ReadFileBytes(path);
      if (!bytes) {
        read.Warnings.push_back(f.File + ": skipped, " + bytes.error().text);
        continue;
      }
      auto file = ReadInterchange(*bytes);
      if (!file) {
        read.Warnings.push_back(f.File + ": skipped until it is whole and valid (" +
                                file.error().text + ")");
        continue;
      }
      auto merged = MergeInterchange(db, *file);
      if (!merged) {
        read.Warnings.push_back(f.File + ": could not be merged (" + merged.error().text + ")");
        continue;
      }
      read.Files.push_back(f.File);
      if (merged->Changed()) {
        read.Changed = true;
        logger::Info().Str("file", f.File).Msg("merged another machine's history");
      }
    }
  }
  LogWarnings(read.Warnings);
  UpdateStatus(db, [&](Json& status) {
    status["lastRead"] = {{"time", Now()}, {"files", read.Files}};
    status["readWarnings"] = read.Warnings;
  });
  if (read.Changed) {
    for (std::string& w : AfterHistoryChange(db, "shared folder")) read.Warnings.push_back(w);
  }
  return read;
}

Result<SharedFolderState> ShareNow(db::Database& db, SharedRead* readOut) {
  auto settings = LoadSettings(db);
  if (!settings) return Fail(settings.error());
  if (settings->dir.empty()) return Fail("no shared folder is set (share DIR sets one)");
  auto read = ReadSharedFolder(db);
  if (!read) return Fail(read.error());
  if (readOut) *readOut = *read;
  // Written again even when the reading wrote it: sharing now means our file is there now.
  if (auto written = WriteSharedFile(db); !written) LogWarnings({written.error().text});
  return GetSharedFolder(db);
}

Result<std::string> WriteSharedFile(db::Database& db) {
  auto settings = LoadSettings(db);
  if (!settings) return Fail(settings.error());
  if (settings->dir.empty()) return Fail("no shared folder is set (share DIR sets one)");
  const Settings s = Effective(*settings);
  auto written = WriteOurs(db, s.dir, s.name);
  // What was written is kept, by which the next reading knows the file under our name as ours.
  UpdateStatus(db, [&](Json& status) {
    if (written) {
      status["lastWritten"] = WrittenStatus(*written);
      status["writeWarnings"] = Json::array();
    } else {
      status["writeWarnings"] = Json::array({written.error().text});
    }
  });
  return written;
}

std::vector<std::string> AfterHistoryChange(db::Database& db, std::string_view reason) {
  std::vector<std::string> warnings;
  if (auto backup = BackupDatabase(db, reason); !backup) {
    warnings.push_back("no backup could be taken after the change: " + backup.error().text);
  }
  auto settings = LoadSettings(db);
  if (!settings) {
    warnings.push_back("cannot read the shared folder's settings: " + settings.error().text);
  } else if (!settings->dir.empty()) {
    const Settings s = Effective(*settings);
    auto written = WriteOurs(db, s.dir, s.name);
    if (!written) warnings.push_back(written.error().text);
    UpdateStatus(db, [&](Json& status) {
      if (written) status["lastWritten"] = WrittenStatus(*written);
      status["writeWarnings"] = written ? Json::array() : Json::array({written.error().text});
    });
  }
  LogWarnings(warnings);
  return warnings;
}

}  // namespace tallyglass::service
