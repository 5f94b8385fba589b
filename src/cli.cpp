// tallyglass-cli: the program's history and statistics from a terminal. It works on
// Tallyglass.db and Tallyglass.log in the working directory, like the program (-C DIR changes to
// DIR first), opening the database the same way: a schema change is backed up first.
//
// File names given on the command line (import FILE, --out FILE) are taken from the directory the
// command was started in, also with -C: the installed command works in the program's data folder
// while the files are the caller's.
//
// Exit status: 0 success; 1 the operation failed (the error on standard error); 2 bad usage or an
// invalid file. Standard output carries only the command's data, so the log is not copied there;
// sync reports its progress on standard error.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"
#include "handler/app.h"
#include "handler/events.h"
#include "handler/json_codec.h"
#include "logger/logger.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/path.h"
#include "service/backup.h"
#include "service/export.h"
#include "service/import.h"
#include "service/interchange.h"
#include "service/pool_type_names.h"
#include "service/sync.h"

namespace {

using namespace tallyglass;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageText =
    "usage: tallyglass-cli [-C DIR] COMMAND [OPTIONS]\n"
    "\n"
    "Works on Tallyglass.db and Tallyglass.log in the working directory (-C DIR: in DIR;\n"
    "file names stay relative to the directory the command was started in).\n"
    "\n"
    "commands:\n"
    "  export [--format json|csv|xlsx] [--lang L] [--uid UID] [--out FILE]\n"
    "  import FILE [--dry-run]\n"
    "  users\n"
    "  stats --user ID --pool-type N [--lang L]\n"
    "  sync [cn|os|all]\n"
    "\n"
    "'tallyglass-cli COMMAND --help' describes a command. Exit status: 0 success, 1 failure,\n"
    "2 bad usage or an invalid file.\n";

constexpr const char* kExportHelp =
    "usage: tallyglass-cli export [--format json|csv|xlsx] [--lang L] [--uid UID] [--out FILE]\n"
    "\n"
    "Writes the stored pull history: json (the interchange file, the default), csv or xlsx.\n"
    "  --format F   json, csv or xlsx\n"
    "  --lang L     language of the names: en, ja, kr, zh-CN or zh-TW (default: the stored\n"
    "               setting)\n"
    "  --uid UID    only the accounts of this uid\n"
    "  --out FILE   write to FILE instead of standard output (xlsx needs it)\n";

constexpr const char* kImportHelp =
    "usage: tallyglass-cli import FILE [--dry-run]\n"
    "\n"
    "Merges an interchange file into the store after backing the database up; pulls already\n"
    "stored are never doubled or changed. Prints one line per account and pool type:\n"
    "  UID SERVER POOL_TYPE: N in file, M added\n"
    "  --dry-run    print the same lines and change nothing\n";

constexpr const char* kUsersHelp =
    "usage: tallyglass-cli users\n"
    "\n"
    "Prints the stored accounts as JSON, as the page receives them.\n";

constexpr const char* kStatsHelp =
    "usage: tallyglass-cli stats --user ID --pool-type N [--lang L]\n"
    "\n"
    "Prints the statistics of one stored account (its id, see 'users') and pool type as JSON,\n"
    "as the page receives them.\n"
    "  --lang L     language of the names: en, ja, kr, zh-CN or zh-TW (default: the stored\n"
    "               setting)\n";

constexpr const char* kSyncHelp =
    "usage: tallyglass-cli sync [cn|os|all]\n"
    "\n"
    "Synchronises the account of the CN client, of the overseas client, or of both (the\n"
    "default, CN first), and prints each answer as JSON on a line of its own.\n"
    "\n"
    "Progress goes to standard error: on a terminal one line that keeps changing, otherwise a\n"
    "line per report, e.g. \"China · Targeted Procurement · page 12 · 118 pulls\".\n"
    "\n"
    "Ctrl+C (or SIGTERM) cancels: the pool types stored so far stay stored, nothing of the one\n"
    "being fetched is, no further client is started, and the command exits with status 1\n"
    "after \"Synchronisation cancelled\". The next sync fetches the rest. A second Ctrl+C ends\n"
    "the command at once.\n";

// Where the command was started, before any -C.
std::filesystem::path g_startDir;

std::string CallerPath(std::string_view path) {
  std::filesystem::path p = platform::PathFromUtf8(path);
  return platform::Utf8FromPath(p.is_absolute() ? p : g_startDir / p);
}

int Usage(std::string_view complaint, const char* usage = kUsageText) {
  std::fprintf(stderr, "tallyglass-cli: %.*s\n\n%s", static_cast<int>(complaint.size()),
               complaint.data(), usage);
  return kUsage;
}

int Help(const char* text) {
  std::fputs(text, stdout);
  return kOk;
}

int Failed(std::string_view what) {
  std::fprintf(stderr, "tallyglass-cli: %.*s\n", static_cast<int>(what.size()), what.data());
  return kFailed;
}

// Writes all of text to standard output; a failed write is a failed command.
int Print(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return Failed(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
  return kOk;
}

bool IsLang(std::string_view lang) {
  return lang == "en" || lang == "ja" || lang == "kr" || lang == "zh-CN" || lang == "zh-TW";
}

template <class T>
bool ParseNumber(std::string_view text, T& out) {
  if (text.empty() || text[0] == '+') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The options of one command: "--name value" or "--name=value", flags, and operands.
class Args {
 public:
  Args(std::vector<std::string_view> args) : args_(std::move(args)) {}

  bool Help() const {
    for (auto a : args_) {
      if (a == "--help" || a == "-h") return true;
    }
    return false;
  }

  // Takes the next item: an option's name (and value) or an operand. Answers false at the end.
  struct Item {
    std::string_view name;   // "--format"; empty for an operand
    std::string_view value;  // the option's value or the operand
    bool hasValue = false;
  };
  bool Next(Item& item, std::initializer_list<std::string_view> withValue, std::string& error) {
    if (at_ >= args_.size()) return false;
    std::string_view a = args_[at_++];
    item = Item{};
    if (!a.starts_with("--")) {
      item.value = a;
      return true;
    }
    if (auto eq = a.find('='); eq != std::string_view::npos) {
      item.name = a.substr(0, eq);
      item.value = a.substr(eq + 1);
      item.hasValue = true;
      return true;
    }
    item.name = a;
    for (auto w : withValue) {
      if (w != a) continue;
      if (at_ >= args_.size()) {
        error = std::string(a) + " needs a value";
        return false;
      }
      item.value = args_[at_++];
      item.hasValue = true;
    }
    return true;
  }

 private:
  std::vector<std::string_view> args_;
  std::size_t at_ = 0;
};

// The database of the working directory, opened as the program opens it. The schema check's
// warnings go to standard error: standard output is the command's.
//
// Commands call it once their arguments are known good: bad usage leaves no log and no database.
std::unique_ptr<db::Database> OpenDatabase() {
  logger::InitLogger(-1);
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  if (saved >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
  auto opened = db::Database::Open("Tallyglass.db", service::BackupBeforeSchemaChange);
  std::fflush(stdout);
  if (saved >= 0) {
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
  }
  if (!opened) {
    logger::Error().Err(opened.error()).Msg("cannot open the database");
    Failed("cannot open Tallyglass.db: " + opened.error().text);
    return nullptr;
  }
  return std::move(*opened);
}

int Export(Args args) {
  if (args.Help()) return Help(kExportHelp);
  service::ExportOptions options;
  std::optional<std::string> out;
  Args::Item item;
  std::string error;
  while (args.Next(item, {"--format", "--lang", "--uid", "--out"}, error)) {
    if (item.name == "--format" && item.hasValue) {
      auto format = service::ParseExportFormat(item.value);
      if (!format) return Usage("unknown format " + std::string(item.value), kExportHelp);
      options.format = *format;
    } else if (item.name == "--lang" && item.hasValue) {
      if (!IsLang(item.value))
        return Usage("unknown language " + std::string(item.value), kExportHelp);
      options.lang = item.value;
    } else if (item.name == "--uid" && item.hasValue) {
      std::uint64_t uid = 0;
      if (!ParseNumber(item.value, uid))
        return Usage("not a uid: " + std::string(item.value), kExportHelp);
      options.uid = uid;
    } else if (item.name == "--out" && item.hasValue && !item.value.empty()) {
      out = CallerPath(item.value);
    } else {
      return Usage("unexpected " + std::string(item.name.empty() ? item.value : item.name),
                   kExportHelp);
    }
  }
  if (!error.empty()) return Usage(error, kExportHelp);
  if (options.format == service::ExportFormat::Xlsx && !out) {
    return Usage("xlsx is written to a file: give --out FILE", kExportHelp);
  }

  auto db = OpenDatabase();
  if (!db) return kFailed;
  if (out) {
    auto written = service::ExportToFile(*db, options, *out);
    if (!written) {
      logger::Error().Err(written.error()).Msg("export failed");
      return Failed(written.error().text);
    }
    return kOk;
  }
  auto bytes = service::ExportBytes(*db, options);
  if (!bytes) {
    logger::Error().Err(bytes.error()).Msg("export failed");
    return Failed(bytes.error().text);
  }
  return Print(*bytes);
}

int Import(Args args) {
  if (args.Help()) return Help(kImportHelp);
  std::optional<std::string> path;
  bool dryRun = false;
  Args::Item item;
  std::string error;
  while (args.Next(item, {}, error)) {
    if (item.name == "--dry-run" && !item.hasValue) {
      dryRun = true;
    } else if (item.name.empty() && !path) {
      path = CallerPath(item.value);
    } else {
      return Usage("unexpected " + std::string(item.name.empty() ? item.value : item.name),
                   kImportHelp);
    }
  }
  if (!path) return Usage("which file? give FILE", kImportHelp);

  std::ifstream in(platform::PathFromUtf8(*path), std::ios::binary);
  if (!in) return Failed("cannot read " + *path + ": " + std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Failed("cannot read " + *path);
  auto file = service::ReadInterchange(bytes);
  if (!file) {
    std::fprintf(stderr, "tallyglass-cli: %s: %s\n", path->c_str(), file.error().text.c_str());
    return kUsage;
  }

  auto db = OpenDatabase();
  if (!db) return kFailed;
  auto result =
      dryRun ? service::PreviewImport(*db, *file) : service::ImportInterchange(*db, *file);
  if (!result) {
    logger::Error().Err(result.error()).Msg("import failed");
    return Failed(result.error().text);
  }
  std::string lines;
  for (const auto& c : result->Counts) {
    lines += std::to_string(c.Uid) + ' ' + c.Server + ' ' + std::to_string(c.PoolType) + ": " +
             std::to_string(c.InFile) + " in file, " + std::to_string(c.Added) + " added\n";
  }
  return Print(lines);
}

int Users(Args args) {
  if (args.Help()) return Help(kUsersHelp);
  Args::Item item;
  std::string error;
  if (args.Next(item, {}, error)) return Usage("users takes no options", kUsersHelp);
  auto db = OpenDatabase();
  if (!db) return kFailed;
  handler::App app(*db);
  auto users = app.GetUserList();
  if (!users) return Failed(users.error().text);
  return Print(handler::Encode(*users).dump() + "\n");
}

int Stats(Args args) {
  if (args.Help()) return Help(kStatsHelp);
  std::optional<std::int64_t> user, poolType;
  std::optional<std::string> lang;
  Args::Item item;
  std::string error;
  while (args.Next(item, {"--user", "--pool-type", "--lang"}, error)) {
    std::int64_t n = 0;
    if (item.name == "--user" && item.hasValue && ParseNumber(item.value, n)) {
      user = n;
    } else if (item.name == "--pool-type" && item.hasValue && ParseNumber(item.value, n)) {
      poolType = n;
    } else if (item.name == "--lang" && item.hasValue && IsLang(item.value)) {
      lang = std::string(item.value);
    } else {
      std::string what = std::string(item.name.empty() ? item.value : item.name);
      if (item.hasValue && !item.name.empty()) what += " " + std::string(item.value);
      return Usage("unexpected " + what, kStatsHelp);
    }
  }
  if (!error.empty()) return Usage(error, kStatsHelp);
  if (!user || !poolType) return Usage("give --user ID and --pool-type N", kStatsHelp);

  auto db = OpenDatabase();
  if (!db) return kFailed;
  handler::App app(*db);
  auto info = lang ? app.GetPoolInfoIn(*user, *poolType, *lang) : app.GetPoolInfo(*user, *poolType);
  if (!info) return Failed(info.error().text);
  return Print(handler::Encode(*info).dump() + "\n");
}

// The English names the page shows for the servers; another server shows as its identifier.
std::string ServerName(std::string_view server) {
  constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"cn", "China"}, {"us", "America"}, {"intl", "Global"},
      {"jp", "Japan"}, {"kr", "Korea"},   {"tw", "Asia"}};
  for (auto [id, name] : kNames) {
    if (id == server) return std::string(name);
  }
  return std::string(server);
}

std::string PoolName(std::int64_t poolType) {
  std::string_view name = service::PoolTypeName(poolType, "en");
  return name.empty() ? "pool type " + std::to_string(poolType) : std::string(name);
}

// A synchronisation's events (already thinned out by App) as the page's overlay words them, on
// standard error: on a terminal one line rewritten in place, otherwise one line per event.
class SyncReporter final : public handler::EventSink {
 public:
  explicit SyncReporter(bool inPlace) : inPlace_(inPlace) {}

  // Whether standard error is a terminal that can rewrite a line.
  static bool TerminalLine() { return platform::StderrRewritesLines(); }

  void Emit(std::string_view name, const handler::Json& data) override {
    std::string text;
    try {
      text = ServerName(data.at("Server").get<std::string>()) + " · " +
             PoolName(data.at("PoolType").get<std::int64_t>()) + " · ";
      if (name == "sync.progress") {
        text += "page " + std::to_string(data.at("Page").get<int>()) + " · " +
                std::to_string(data.at("Fetched").get<std::int64_t>()) + " pulls";
      } else if (name == "sync.stored") {
        text += std::to_string(data.at("Count").get<std::int64_t>()) + " new records stored";
      } else if (name == "sync.retry") {
        text += "page " + std::to_string(data.at("Page").get<int>()) + " · retrying in " +
                std::to_string(data.at("Seconds").get<std::int64_t>()) + " s";
      } else {
        return;
      }
    } catch (const std::exception&) {
      return;  // an event of another shape: nothing to show
    }
    std::lock_guard lock(mu_);
    if (inPlace_) {
      // "\x1b[K" clears what a longer line before left to the right.
      write("\r" + text + "\x1b[K");
      shown_ = true;
    } else {
      write(text + "\n");
    }
  }

  // Takes the changing line off the terminal, before an answer or an error is written.
  void Clear() {
    std::lock_guard lock(mu_);
    if (!shown_) return;
    write("\r\x1b[K");
    shown_ = false;
  }

 private:
  static void write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

  const bool inPlace_;
  std::mutex mu_;
  bool shown_ = false;  // the changing line is on the terminal; guarded by mu_
};

// While it lives, an interrupt (Ctrl+C; SIGTERM on Linux) stops the synchronisations of app
// (running or started later) at their next page, or at once while they wait on the network. A
// second interrupt ends the process at once.
class CancelOnSignal {
 public:
  explicit CancelOnSignal(handler::App& app) : interrupt_([&app] { app.Stop(); }) {}

  bool cancelled() const { return interrupt_.Interrupted(); }

 private:
  platform::InterruptHandler interrupt_;
};

int Sync(Args args) {
  if (args.Help()) return Help(kSyncHelp);
  std::string which = "all";
  Args::Item item;
  std::string error;
  bool given = false;
  while (args.Next(item, {}, error)) {
    if (!item.name.empty() || given ||
        (item.value != "cn" && item.value != "os" && item.value != "all")) {
      return Usage("unexpected " + std::string(item.name.empty() ? item.value : item.name),
                   kSyncHelp);
    }
    which = item.value;
    given = true;
  }
  auto db = OpenDatabase();
  if (!db) return kFailed;
  handler::App app(*db);
  SyncReporter reporter(SyncReporter::TerminalLine());
  app.SetEventSink(&reporter);
  CancelOnSignal cancel(app);

  // As the page does: the CN client first, then the overseas one, each answered by itself. A
  // cancel ends the command: the client it stopped, or the next one, is the last line on standard
  // error, and no further client is started.
  struct Client {
    const char* name;
    Result<service::SyncResult> (handler::App::*sync)();
  };
  std::vector<Client> clients;
  if (which != "os") clients.push_back({"cn", &handler::App::SyncRecordsCN});
  if (which != "cn") clients.push_back({"os", &handler::App::SyncRecordsOS});
  int status = kOk;
  for (const Client& client : clients) {
    if (cancel.cancelled()) {
      std::fprintf(stderr, "tallyglass-cli: %s: %s\n", client.name, service::kSyncCancelled);
      return kFailed;
    }
    auto answer = (app.*client.sync)();
    reporter.Clear();
    if (!answer) {
      std::fprintf(stderr, "tallyglass-cli: %s: %s\n", client.name, answer.error().text.c_str());
      status = kFailed;
      if (answer.error().kind == ErrorKind::Cancelled) return kFailed;
      continue;
    }
    if (Print(handler::Encode(*answer).dump() + "\n") != kOk) status = kFailed;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output (`tallyglass-cli export | head`) is a failed write, not a signal;
  // what is written arrives unchanged; the arguments are UTF-8.
  platform::PrepareConsole();
  const std::vector<std::string> utf8Args = platform::CommandLineArguments(argc, argv);
  std::vector<std::string_view> args(utf8Args.begin(), utf8Args.end());
  std::error_code ec;
  g_startDir = std::filesystem::current_path(ec);
  std::size_t at = 0;
  std::vector<std::string> dirs;
  while (at < args.size() && args[at].starts_with("-")) {
    std::string_view a = args[at];
    if (a == "--help" || a == "-h") return Help(kUsageText);
    if (a == "-C" && at + 1 < args.size()) {
      dirs.emplace_back(args[at + 1]);
      at += 2;
    } else if (a.starts_with("-C") && a.size() > 2) {
      dirs.emplace_back(a.substr(2));
      at += 1;
    } else {
      return Usage("unknown option " + std::string(a));
    }
  }
  if (at == args.size()) return Usage("which command?");
  std::string_view command = args[at];
  Args rest(std::vector<std::string_view>(args.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                          args.end()));

  using Command = int (*)(Args);
  Command run = command == "export"   ? Export
                : command == "import" ? Import
                : command == "users"  ? Users
                : command == "stats"  ? Stats
                : command == "sync"   ? Sync
                                      : nullptr;
  if (!run) return Usage("unknown command " + std::string(command));
  // Help needs no folder, no log and no database.
  if (rest.Help()) return run(std::move(rest));
  for (const std::string& dir : dirs) {
    std::filesystem::current_path(platform::PathFromUtf8(dir), ec);
    if (ec) return Failed("cannot change to " + dir + ": " + platform::ErrorText(ec));
  }
  return run(std::move(rest));
}
