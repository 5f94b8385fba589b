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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/store_check.h"
#include "db/users.h"
#include "handler/app.h"
#include "handler/events.h"
#include "handler/json_codec.h"
#include "logger/logger.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/path.h"
#include "service/backup.h"
#include "service/export.h"
#include "service/history_check.h"
#include "service/import.h"
#include "service/interchange.h"
#include "service/interchange_csv.h"
#include "service/pool_type_names.h"
#include "service/restore.h"
#include "service/sync.h"
#include "util/file_bytes.h"

namespace {

using namespace tallyglass;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The pool types with their names, for the help texts: "  1  Standard Procurement" a line each.
std::string PoolTypeLines() {
  std::string out;
  for (std::int64_t type : service::NamedPoolTypes()) {
    out += "  " + std::to_string(type) + "  " + service::PoolTypeName(type, "en") + "\n";
  }
  out += "  (any other N is \"Pool type N\")\n";
  return out;
}

const std::string kUsageText =
    "usage: tallyglass-cli [-C DIR] COMMAND [OPTIONS]\n"
    "\n"
    "Works on Tallyglass.db and Tallyglass.log in the working directory (-C DIR: in DIR;\n"
    "file names stay relative to the directory the command was started in).\n"
    "\n"
    "commands:\n"
    "  export [--format json|csv|xlsx] [--lang L] [--user ID | --uid UID [--server S]]\n"
    "         [--out FILE]\n"
    "  import FILE [--dry-run]\n"
    "  users\n"
    "  stats (--user ID | --uid UID [--server S]) --pool-type N [--lang L]\n"
    "  sync [cn|os|all]\n"
    "  check\n"
    "  restore [BACKUP]\n"
    "\n"
    "languages (--lang): en, ja, ko, zh-CN, zh-TW (kr is ko)\n"
    "servers (--server): cn, us, intl, jp, kr, tw\n"
    "pool types (--pool-type):\n" +
    PoolTypeLines() +
    "\n"
    "export, users, stats and check read a database that exists; they create none. sync and\n"
    "import create Tallyglass.db when there is none.\n"
    "\n"
    "'tallyglass-cli COMMAND --help' describes a command. Exit status: 0 success, 1 failure,\n"
    "2 bad usage or an invalid file.\n";

constexpr const char* kExportHelp =
    "usage: tallyglass-cli export [--format json|csv|xlsx] [--lang L]\n"
    "                             [--user ID | --uid UID [--server S]] [--out FILE]\n"
    "\n"
    "Writes the stored pull history: json (the interchange file, the default), csv or xlsx.\n"
    "  --format F   json, csv or xlsx\n"
    "  --lang L     language of the names: en, ja, ko, zh-CN or zh-TW (default: the stored\n"
    "               setting)\n"
    "  --user ID    only the stored account of this id (see 'users')\n"
    "  --uid UID    only the accounts of this game UID; --server S: only the one on S\n"
    "  --out FILE   write to FILE instead of standard output (xlsx needs it)\n"
    "\n"
    "The workbook's columns: Time, Name, Rank, Pity (the pulls this pull took: since the\n"
    "previous pull of its rank or higher, this one included) and, for Targeted Procurement and\n"
    "Military Upgrade, Up / Lost (whether a 5-star was the featured item).\n";

constexpr const char* kImportHelp =
    "usage: tallyglass-cli import FILE [--dry-run]\n"
    "\n"
    "Merges a file that Tallyglass exported (the interchange file, JSON, or the CSV table) into\n"
    "the store after backing the database up; pulls already stored are never doubled or\n"
    "changed. Prints one line per account and pool type:\n"
    "  UID SERVER POOL_TYPE: N in file, M added\n"
    "  --dry-run    print the same lines and change nothing\n";

constexpr const char* kUsersHelp =
    "usage: tallyglass-cli users\n"
    "\n"
    "Prints the stored accounts as JSON, as the page receives them: \"id\" (what --user takes),\n"
    "\"uid\" (the game UID) and \"server\".\n";

const std::string kStatsHelp =
    "usage: tallyglass-cli stats (--user ID | --uid UID [--server S]) --pool-type N [--lang L]\n"
    "\n"
    "Prints the statistics of one stored account and pool type as JSON, as the page receives\n"
    "them. The account is its id (see 'users'), or its game UID, with --server when that UID is\n"
    "stored for more than one server.\n"
    "  --lang L     language of the names: en, ja, ko, zh-CN or zh-TW (default: the stored\n"
    "               setting)\n"
    "\n"
    "What each figure is (the page's name first); a figure with nothing to count is 0 here\n"
    "and \"-\" on the page:\n"
    "  totalCount    Total Counter: every pull of the pool type\n"
    "  storedCount   Pity Counter: pulls since the last 5-star (all pulls before the first)\n"
    "  rank5Count    5-stars; rank5Rate: their share of all pulls (4 and 3 alike)\n"
    "  rank5Avg      Avg Pulls per 5-star: all pulls / 5-stars (the pulls since the last one\n"
    "                included)\n"
    "  rank5UpAvg    Avg Pulls per Up 5-star: all pulls / 5-stars that were the featured item\n"
    "  missingCount  5-stars that were not the featured item (lost 50/50s)\n"
    "  missingRate   NonUp 5-star Rate: missingCount / 5-stars that could be lost (a 5-star\n"
    "                right after a lost one is always the featured item and is not counted)\n"
    "  recordList    the 5-stars, newest first; Count: the pulls each took\n"
    "\n"
    "pool types:\n" +
    PoolTypeLines();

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

constexpr const char* kCheckHelp =
    "usage: tallyglass-cli check\n"
    "\n"
    "Checks Tallyglass.db without writing to it and says whether it is sound. Exit status 0\n"
    "when it is, 1 when it is damaged (then 'tallyglass-cli restore' puts a backup in its\n"
    "place) or missing.\n"
    "\n"
    "In a sound store it also looks for what an earlier version may have left behind and\n"
    "prints one line for each second of an account and pool type whose pulls are one run of\n"
    "pulls stored twice or more, as a synchronisation of an earlier version stored them when it\n"
    "stored a whole pool type again:\n"
    "  UID SERVER POOL_TYPE TIME (DATE UTC): N pulls, the same R stored K times\n"
    "It changes nothing: a real ten-pull may hold the same item twice. A backup from before the\n"
    "doubling (the backups folder) or an export from then brings the history back.\n";

constexpr const char* kRestoreHelp =
    "usage: tallyglass-cli restore [BACKUP]\n"
    "\n"
    "Puts the newest backup (backups/Tallyglass-*.db beside the database), or BACKUP, in the\n"
    "place of Tallyglass.db. The current file is not removed: it is moved aside as\n"
    "Tallyglass.db.damaged-YYYYMMDD-HHMMSS, with its -wal, -shm and -journal files beside it.\n"
    "Fails, changing nothing, when there is no backup or the backup fails its check. Quit the\n"
    "program and any other tallyglass-cli working on the folder first.\n";

// Where the command was started, before any -C.
std::filesystem::path g_startDir;

std::string CallerPath(std::string_view path) {
  std::filesystem::path p = platform::PathFromUtf8(path);
  return platform::Utf8FromPath(p.is_absolute() ? p : g_startDir / p);
}

int Usage(std::string_view complaint, std::string_view usage = kUsageText) {
  std::fprintf(stderr, "tallyglass-cli: %.*s\n\n%.*s", static_cast<int>(complaint.size()),
               complaint.data(), static_cast<int>(usage.size()), usage.data());
  return kUsage;
}

// Standard output was closed by its reader (`tallyglass-cli export | head`): what was left to
// write is not wanted, which is no failure to report.
bool g_outputClosed = false;

int Help(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kOk;
}

int Failed(std::string_view what) {
  std::fprintf(stderr, "tallyglass-cli: %.*s\n", static_cast<int>(what.size()), what.data());
  return kFailed;
}

// Writes all of text to standard output; a failed write is a failed command, a closed pipe the
// quiet end of it.
int Print(std::string_view text) {
  if (g_outputClosed) return kOk;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    if (errno == EPIPE) {
      g_outputClosed = true;
      return kOk;
    }
    return Failed(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
  return kOk;
}

// JSON as one line; text that is not UTF-8 (a name in a damaged table) is replaced, not thrown.
std::string Dump(const handler::Json& j) {
  return j.dump(-1, ' ', false, handler::Json::error_handler_t::replace) + "\n";
}

// The page's language codes, and the older "kr" for Korean; answers what the program stores.
std::optional<std::string> LangOf(std::string_view lang) {
  if (lang == "ko" || lang == "kr") return "kr";
  if (lang == "en" || lang == "ja" || lang == "zh-CN" || lang == "zh-TW") return std::string(lang);
  return std::nullopt;
}

template <class T>
bool ParseNumber(std::string_view text, T& out) {
  if (text.empty() || text[0] == '+') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Refusals of a value, worded the same for every command and option.
std::string BadValue(std::string_view option, std::string_view value, std::string_view wanted) {
  return std::string(option) + " takes " + std::string(wanted) + ", not \"" + std::string(value) +
         "\"";
}
constexpr std::string_view kLangs = "en, ja, ko, zh-CN or zh-TW";
constexpr std::string_view kServers = "cn, us, intl, jp, kr or tw";
constexpr std::string_view kFormats = "json, csv or xlsx";
constexpr std::string_view kNumber = "a decimal number";

// The options of one command: "--name value" or "--name=value", flags, and operands. Each
// command lists its options; everything else is refused here, in the same words for all.
class Args {
 public:
  Args(std::vector<std::string_view> args) : args_(std::move(args)) {}

  bool Help() const {
    for (auto a : args_) {
      if (a == "--help" || a == "-h") return true;
    }
    return false;
  }

  struct Option {
    std::string_view name;
    bool value;  // takes a value
  };
  // Calls take(name, value) for each option in order, and take("", operand) for each operand;
  // take answers a refusal or "". Answers the first refusal, or "".
  template <class Take>
  std::string Read(std::initializer_list<Option> options, Take take) const {
    for (std::size_t at = 0; at < args_.size(); ++at) {
      std::string_view a = args_[at];
      if (!a.starts_with("--") || a == "--") {
        if (auto refused = take(std::string_view(), a); !refused.empty()) return refused;
        continue;
      }
      std::string_view name = a, value;
      bool hasValue = false;
      if (auto eq = a.find('='); eq != std::string_view::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        hasValue = true;
      }
      const Option* option = nullptr;
      for (const Option& o : options) {
        if (o.name == name) option = &o;
      }
      if (!option) return "unknown option " + std::string(name);
      if (!option->value && hasValue) return std::string(name) + " takes no value";
      if (option->value && !hasValue) {
        if (at + 1 >= args_.size()) return std::string(name) + " needs a value";
        value = args_[++at];
      }
      if (option->value && value.empty()) return std::string(name) + " needs a value";
      if (auto refused = take(name, value); !refused.empty()) return refused;
    }
    return {};
  }

 private:
  std::vector<std::string_view> args_;
};

// Which stored account a command is about: --user ID, or --uid UID with an optional --server.
struct AccountChoice {
  std::optional<std::int64_t> id;
  std::optional<std::uint64_t> uid;
  std::optional<std::string> server;

  // Takes --user, --uid and --server; "" when name is none of them or its value is good.
  std::string Take(std::string_view name, std::string_view value) {
    if (name == "--user") {
      std::int64_t n = 0;
      if (!ParseNumber(value, n)) return BadValue(name, value, "an id (see 'users')");
      id = n;
    } else if (name == "--uid") {
      std::uint64_t n = 0;
      if (!ParseNumber(value, n)) return BadValue(name, value, kNumber);
      uid = n;
    } else if (name == "--server") {
      if (!service::IsKnownServer(value)) return BadValue(name, value, kServers);
      server = std::string(value);
    }
    return {};
  }

  // The refusal of a combination that names no one account clearly, or "".
  std::string Check() const {
    if (id && uid) return "give --user ID or --uid UID, not both";
    if (server && !uid) return "--server goes with --uid UID";
    return {};
  }
};

// The stored account chosen, or the failure that says why there is none.
Result<model::User> FindAccount(db::Database& db, const AccountChoice& choice) {
  if (choice.id) {
    auto user = db::FindUserById(db, *choice.id);
    if (!user) return Fail("cannot read the stored accounts: " + user.error().text);
    if (!*user) return Fail("no stored account has the id " + std::to_string(*choice.id));
    return **user;
  }
  auto users = db::ListUsers(db);
  if (!users) return Fail("cannot read the stored accounts: " + users.error().text);
  std::vector<model::User> found;
  for (const model::User& u : *users) {
    if (u.Uid == *choice.uid && (!choice.server || u.GameServer == *choice.server)) {
      found.push_back(u);
    }
  }
  std::string who = "the uid " + std::to_string(*choice.uid);
  if (choice.server) who += " on the server " + *choice.server;
  if (found.empty()) return Fail("no stored account has " + who);
  if (found.size() > 1) {
    std::string servers;
    for (const model::User& u : found) servers += (servers.empty() ? "" : ", ") + u.GameServer;
    return Fail(who + " is stored for several servers (" + servers + "): give --server");
  }
  return found.front();
}

// What a reading command says in a folder without a database (a mistyped -C, most likely).
std::string NoDatabase() {
  std::error_code ec;
  return "no Tallyglass.db in " + std::filesystem::current_path(ec).string() +
         ": nothing is stored here (sync or import creates it)";
}

// What a command says when the database cannot be opened. A damaged file was left as it was.
std::string OpenFailure(const Error& e) {
  if (e.kind == ErrorKind::Corrupt) {
    return "Tallyglass.db is damaged, so nothing was written to it (" + e.text +
           "). 'tallyglass-cli restore' sets it aside and puts the newest backup in its place.";
  }
  if (e.kind == ErrorKind::Full) return std::string(service::kDiskFull) + " (" + e.text + ")";
  if (e.kind == ErrorKind::Busy) {
    return "Tallyglass.db is in use: another program holds it locked (" + e.text +
           "). Try again once it is done.";
  }
  return "cannot open Tallyglass.db: " + e.text;
}

// The database of the working directory, opened as the program opens it. The schema check's
// warnings go to standard error: standard output is the command's.
//
// Commands call it once their arguments are known good: bad usage leaves no log and no database.
// A command that only reads (create false) finds the database or fails, leaving the folder as it
// was: a mistyped -C must not look like an empty history.
std::unique_ptr<db::Database> OpenDatabase(bool create = true) {
  if (!create) {
    std::error_code ec;
    if (!std::filesystem::exists("Tallyglass.db", ec)) {
      Failed(NoDatabase());
      return nullptr;
    }
  }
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
    Failed(OpenFailure(opened.error()));
    return nullptr;
  }
  return std::move(*opened);
}

int Export(Args args) {
  if (args.Help()) return Help(kExportHelp);
  service::ExportOptions options;
  AccountChoice account;
  std::optional<std::string> out;
  std::string refused =
      args.Read({{"--format", true},
                 {"--lang", true},
                 {"--user", true},
                 {"--uid", true},
                 {"--server", true},
                 {"--out", true}},
                [&](std::string_view name, std::string_view value) -> std::string {
                  if (name.empty()) return "unexpected \"" + std::string(value) + "\"";
                  if (name == "--format") {
                    auto format = service::ParseExportFormat(value);
                    if (!format) return BadValue(name, value, kFormats);
                    options.format = *format;
                  } else if (name == "--lang") {
                    auto lang = LangOf(value);
                    if (!lang) return BadValue(name, value, kLangs);
                    options.lang = *lang;
                  } else if (name == "--out") {
                    out = CallerPath(value);
                  } else {
                    return account.Take(name, value);
                  }
                  return {};
                });
  if (refused.empty()) refused = account.Check();
  if (!refused.empty()) return Usage(refused, kExportHelp);
  if (options.format == service::ExportFormat::Xlsx && !out) {
    return Usage("xlsx is written to a file: give --out FILE", kExportHelp);
  }

  auto db = OpenDatabase(false);
  if (!db) return kFailed;
  // A uid alone exports each of its accounts; the export says when there is none.
  if (account.uid && !account.server) {
    options.uid = account.uid;
  } else if (account.id || account.uid) {
    auto user = FindAccount(*db, account);
    if (!user) return Failed(user.error().text);
    options.uid = user->Uid;
    options.server = user->GameServer;
  }
  if (out) {
    auto written = service::ExportToFile(*db, options, *out);
    if (!written) {
      if (written.error().text != service::kNothingToExport) {
        logger::Error().Err(written.error()).Msg("export failed");
      }
      return Failed(written.error().text);
    }
    return kOk;
  }
  auto bytes = service::ExportBytes(*db, options);
  if (!bytes) {
    if (bytes.error().text != service::kNothingToExport) {
      logger::Error().Err(bytes.error()).Msg("export failed");
    }
    return Failed(bytes.error().text);
  }
  return Print(*bytes);
}

int Import(Args args) {
  if (args.Help()) return Help(kImportHelp);
  std::optional<std::string> path;
  bool dryRun = false;
  std::string refused =
      args.Read({{"--dry-run", false}}, [&](std::string_view name, std::string_view value) {
        if (name == "--dry-run") {
          dryRun = true;
        } else if (path) {
          return "unexpected \"" + std::string(value) + "\"";
        } else {
          path = CallerPath(value);
        }
        return std::string();
      });
  if (!refused.empty()) return Usage(refused, kImportHelp);
  if (!path) return Usage("which file? give FILE", kImportHelp);

  auto bytes = util::ReadFileBytes(platform::PathFromUtf8(*path));
  if (!bytes) return Failed(bytes.error().text);
  auto file = service::ReadImportFile(*bytes);
  if (!file) {
    std::fprintf(stderr,
                 "tallyglass-cli: %s: %s (Tallyglass imports the files it exports: the "
                 "interchange file, JSON, and the CSV table)\n",
                 path->c_str(), file.error().text.c_str());
    return kUsage;
  }

  auto db = OpenDatabase();
  if (!db) return kFailed;
  auto result =
      dryRun ? service::PreviewImport(*db, *file) : service::ImportInterchange(*db, *file);
  if (!result) {
    logger::Error().Err(result.error()).Msg("import failed");
    if (result.error().kind == ErrorKind::Full) {
      return Failed(std::string(service::kDiskFull) + "; nothing of this file was imported");
    }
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
  std::string refused = args.Read({}, [](std::string_view, std::string_view value) {
    return "unexpected \"" + std::string(value) + "\"";
  });
  if (!refused.empty()) return Usage(refused, kUsersHelp);
  auto db = OpenDatabase(false);
  if (!db) return kFailed;
  handler::App app(*db);
  auto users = app.GetUserList();
  if (!users) return Failed(users.error().text);
  return Print(Dump(handler::Encode(*users)));
}

int Stats(Args args) {
  if (args.Help()) return Help(kStatsHelp);
  AccountChoice account;
  std::optional<std::int64_t> poolType;
  std::optional<std::string> lang;
  std::string refused =
      args.Read({{"--user", true},
                 {"--uid", true},
                 {"--server", true},
                 {"--pool-type", true},
                 {"--lang", true}},
                [&](std::string_view name, std::string_view value) -> std::string {
                  if (name.empty()) return "unexpected \"" + std::string(value) + "\"";
                  if (name == "--pool-type") {
                    std::int64_t n = 0;
                    if (!ParseNumber(value, n)) return BadValue(name, value, kNumber);
                    poolType = n;
                  } else if (name == "--lang") {
                    lang = LangOf(value);
                    if (!lang) return BadValue(name, value, kLangs);
                  } else {
                    return account.Take(name, value);
                  }
                  return {};
                });
  if (refused.empty()) refused = account.Check();
  if (refused.empty() && !account.id && !account.uid) refused = "give --user ID or --uid UID";
  if (refused.empty() && !poolType) refused = "give --pool-type N";
  if (!refused.empty()) return Usage(refused, kStatsHelp);

  auto db = OpenDatabase(false);
  if (!db) return kFailed;
  auto user = FindAccount(*db, account);
  if (!user) return Failed(user.error().text);
  handler::App app(*db);
  auto info =
      lang ? app.GetPoolInfoIn(user->Id, *poolType, *lang) : app.GetPoolInfo(user->Id, *poolType);
  if (!info) return Failed(info.error().text);
  return Print(Dump(handler::Encode(*info)));
}

std::string UtcDate(std::int64_t time) {
  using namespace std::chrono;
  const sys_seconds at{seconds{time}};
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss clock{at - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld", int(date.year()),
                unsigned(date.month()), unsigned(date.day()),
                static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return text;
}

int Check(Args args) {
  if (args.Help()) return Help(kCheckHelp);
  std::string refused = args.Read({}, [](std::string_view, std::string_view value) {
    return "unexpected \"" + std::string(value) + "\"";
  });
  if (!refused.empty()) return Usage(refused, kCheckHelp);
  // The file's state first, read without writing: a damaged file is only reported.
  const db::StoreState state = db::CheckStore("Tallyglass.db");
  switch (state.condition) {
    case db::StoreCondition::Missing:
      return Failed(NoDatabase());
    case db::StoreCondition::Damaged:
      Print("Tallyglass.db is damaged: it " + state.fault +
            ".\n'tallyglass-cli restore' sets it aside and puts the newest backup in its place.\n");
      return kFailed;
    case db::StoreCondition::Locked:
      return Failed(OpenFailure(Error(state.fault, ErrorKind::Busy)));
    case db::StoreCondition::Sound:
      break;
  }
  auto db = OpenDatabase();
  if (!db) return kFailed;
  auto repeated = service::FindRepeatedSeconds(*db);
  if (!repeated) {
    logger::Error().Err(repeated.error()).Msg("check failed");
    return Failed(repeated.error().text);
  }
  std::string lines = "Tallyglass.db is sound\n";
  for (const auto& r : *repeated) {
    lines += std::to_string(r.Uid) + ' ' + r.Server + ' ' + std::to_string(r.PoolType) + ' ' +
             std::to_string(r.Timestamp) + " (" + UtcDate(r.Timestamp) +
             " UTC): " + std::to_string(r.Pulls) + " pulls, the same " + std::to_string(r.Run) +
             " stored " + std::to_string(r.Times) + " times\n";
  }
  lines += repeated->empty()
               ? "no second holds a run of pulls stored twice\n"
               : std::to_string(repeated->size()) +
                     (repeated->size() == 1 ? " second holds" : " seconds hold") +
                     " a run of pulls stored twice or more, perhaps by an earlier version;"
                     " nothing was changed\n";
  return Print(lines);
}

int Restore(Args args) {
  if (args.Help()) return Help(kRestoreHelp);
  std::optional<std::string> backup;
  std::string refused = args.Read({}, [&](std::string_view, std::string_view value) {
    if (backup) return "unexpected \"" + std::string(value) + "\"";
    backup = CallerPath(value);
    return std::string();
  });
  if (!refused.empty()) return Usage(refused, kRestoreHelp);
  logger::InitLogger(-1);
  auto restored = service::RestoreBackup("Tallyglass.db", backup);
  if (!restored) {
    logger::Error().Err(restored.error()).Msg("restore failed");
    return Failed(restored.error().text + "; nothing was changed");
  }
  std::string lines = "restored " + restored->Backup + "\n";
  if (!restored->SetAside.empty())
    lines += "the file it replaced is now " + restored->SetAside + "\n";
  return Print(lines);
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

std::string PoolName(std::int64_t poolType) { return service::PoolTypeName(poolType, "en"); }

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
  bool given = false;
  std::string refused = args.Read({}, [&](std::string_view, std::string_view value) {
    if (given || (value != "cn" && value != "os" && value != "all")) {
      return "unexpected \"" + std::string(value) + "\"";
    }
    which = value;
    given = true;
    return std::string();
  });
  if (!refused.empty()) return Usage(refused, kSyncHelp);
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
    if (Print(Dump(handler::Encode(*answer))) != kOk) status = kFailed;
    // Nobody reads the answers any more: no further client is started for them.
    if (g_outputClosed) return status;
  }
  return status;
}

}  // namespace

static int RunCommandLine(int argc, char** argv) {
  // The arguments are UTF-8 on every system.
  const std::vector<std::string> utf8Args = platform::CommandLineArguments(argc, argv);
  std::vector<std::string_view> args(utf8Args.begin(), utf8Args.end());
  std::error_code ec;
  g_startDir = std::filesystem::current_path(ec);
  std::size_t at = 0;
  std::vector<std::string> dirs;
  while (at < args.size() && args[at].starts_with("-")) {
    std::string_view a = args[at];
    if (a == "--help" || a == "-h") return Help(kUsageText);
    if (a == "-C") {
      if (at + 1 >= args.size() || args[at + 1].empty()) return Usage("-C needs a value");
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
  Command run = command == "export"    ? Export
                : command == "import"  ? Import
                : command == "users"   ? Users
                : command == "stats"   ? Stats
                : command == "sync"    ? Sync
                : command == "check"   ? Check
                : command == "restore" ? Restore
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

int main(int argc, char** argv) {
  // A closed standard output (`tallyglass-cli export | head`) is a failed write, not a signal;
  // what is written arrives unchanged.
  platform::PrepareConsole();
  // Nothing may end the command without its one line: what a library throws (memory running
  // out, a file system error) ends here, as a failed operation.
  try {
    return RunCommandLine(argc, argv);
  } catch (const std::exception& e) {
    return Failed(e.what());
  } catch (...) {
    return Failed("unexpected failure");
  }
}
