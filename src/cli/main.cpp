// tallyglass-cli: the program's history and statistics from a terminal. It works on
// Tallyglass.db and Tallyglass.log in the working directory, like the program (-C DIR changes to
// DIR first), opening the database the same way: a schema change is backed up first.
//
// A file per command (commands.h); the shared option and output code in options.h and output.h.
// Standard output carries only the command's data, so the log is not copied there;
// sync reports its progress on standard error.
#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/path.h"

namespace tallyglass::cli {
namespace {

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
    "  sync [cn|os|all] [--lang L]\n"
    "  check\n"
    "  restore [BACKUP]\n"
    "  add (--user ID | --uid UID [--server S]) --pool-type N --pool-id P --time TIME\n"
    "      ITEM [ITEM...]\n"
    "  remove (--user ID | --uid UID [--server S]) --pool-type N RECORD_ID [RECORD_ID...]\n"
    "  share [DIR [--name NAME] | --off | --now]\n"
    "\n"
    "languages (--lang): en, ja, ko, zh-CN, zh-TW (kr is ko)\n"
    "servers (--server): cn, us, intl, jp, kr, tw\n"
    "pool types (--pool-type):\n" +
    PoolTypeLines() +
    "\n"
    "export, users, stats, check, add and remove work on a database that exists; they create\n"
    "none. sync, import and share DIR create Tallyglass.db when there is none.\n"
    "\n"
    "'tallyglass-cli COMMAND --help' describes a command. Exit status: 0 success, 1 failure,\n"
    "2 bad usage or an invalid file.\n";

}  // namespace

std::string_view UsageText() { return kUsageText; }

namespace {

int RunCommandLine(int argc, char** argv) {
  // The arguments are UTF-8 on every system.
  const std::vector<std::string> utf8Args = platform::CommandLineArguments(argc, argv);
  std::vector<std::string_view> args(utf8Args.begin(), utf8Args.end());
  std::error_code ec;
  SetStartDir(std::filesystem::current_path(ec));
  std::size_t at = 0;
  std::vector<std::string> dirs;
  while (at < args.size() && args[at].starts_with("-")) {
    std::string_view a = args[at];
    if (a == "--help" || a == "-h") return Help(UsageText());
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
                : command == "add"     ? Add
                : command == "remove"  ? Remove
                : command == "share"   ? Share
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

}  // namespace
}  // namespace tallyglass::cli

int main(int argc, char** argv) {
  // A closed standard output (`tallyglass-cli export | head`) is a failed write, not a signal;
  // what is written arrives unchanged.
  tallyglass::platform::PrepareConsole();
  // Nothing may end the command without its one line: what a library throws (memory running
  // out, a file system error) ends here, as a failed operation.
  try {
    return tallyglass::cli::RunCommandLine(argc, argv);
  } catch (const std::exception& e) {
    return tallyglass::cli::Failed(e.what());
  } catch (...) {
    return tallyglass::cli::Failed("unexpected failure");
  }
}
