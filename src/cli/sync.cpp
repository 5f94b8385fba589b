// tallyglass-cli sync: synchronises the accounts of the game clients found on this machine.
#include "cli/commands.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/store.h"
#include "handler/app.h"
#include "handler/events.h"
#include "platform/console.h"
#include "service/acquisition/discovery.h"
#include "service/acquisition/sync.h"
#include "service/statistics/catalogue_names.h"

namespace tallyglass::cli {
namespace {

constexpr const char* kSyncHelp =
    "usage: tallyglass-cli sync [cn|os|all] [--lang L]\n"
    "\n"
    "Synchronises the account of the CN client, of the overseas client, or of both (the\n"
    "default, CN first), and prints each answer as JSON on a line of its own.\n"
    "\n"
    "A client that fails gets its one-line error on standard error, then a line that says what\n"
    "to do (where the game's log was looked for, or what the record service's failure was) in\n"
    "the language of --lang L (en, ja, ko, zh-CN or zh-TW), else the window's, else English.\n"
    "\n"
    "Progress goes to standard error: on a terminal one line that keeps changing, otherwise a\n"
    "line per report, e.g. \"China · Targeted Procurement · page 12 · 118 pulls\".\n"
    "\n"
    "Ctrl+C (or SIGTERM) cancels: the pool types stored so far stay stored, nothing of the one\n"
    "being fetched is, no further client is started, and the command exits with status 1\n"
    "after \"Synchronisation cancelled\". The next sync fetches the rest. A second Ctrl+C ends\n"
    "the command at once.\n";

// The English names the page shows for the servers; another server shows as its identifier.
std::string ServerName(std::string_view server) { return service::ServerName(server, "en"); }

std::string PoolName(std::int64_t poolType) { return service::PoolTypeName(poolType, "en"); }

// What to do about a client's failure, as the page's second line says it: where the log was
// looked for when no game was found, or what the record service's failure was; empty for any
// other failure, whose one line is all there is.
std::string NextStep(const Error& error, service::GameClient client, std::string_view lang) {
  if (error.text == "Failed to extract game user information") {
    auto path = service::GameLogLocation(client);
    if (!path) return service::CatalogueText("errors.hint.noProfile", lang);
    return service::CatalogueText("errors.hint.noGame", lang, {{"path", *path}});
  }
  if (error.text == "Failed to fetch gacha record list") {
    return service::CatalogueText(std::string("errors.cause.") + CauseOf(error.kind), lang);
  }
  return {};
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
  explicit CancelOnSignal(handler::App& app) : interrupt_([&app] { app.outlets().Stop(); }) {}

  bool cancelled() const { return interrupt_.Interrupted(); }

 private:
  platform::InterruptHandler interrupt_;
};

}  // namespace

int Sync(Args args) {
  if (args.Help()) return Help(kSyncHelp);
  std::string which = "all";
  bool given = false;
  std::optional<std::string> lang;
  std::string refused =
      args.Read({{"--lang", true}}, [&](std::string_view name, std::string_view value) {
        if (name == "--lang") {
          lang = LangOf(value);
          return lang ? std::string() : BadValue(name, value, kLangs);
        }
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
  // The second line of a failure speaks the window's language unless told otherwise.
  if (!lang) lang = LangOf(app.settings().GetSetting("lang").value_or("")).value_or("en");
  SyncReporter reporter(SyncReporter::TerminalLine());
  app.outlets().SetEventSink(&reporter);
  app.outlets().SetWarningSink([&reporter](const std::string& w) {
    reporter.Clear();
    std::fprintf(stderr, "tallyglass-cli: warning: %s\n", w.c_str());
  });
  CancelOnSignal cancel(app);

  // As the page does: the CN client first, then the overseas one, each answered by itself. A
  // cancel ends the command: the client it stopped, or the next one, is the last line on standard
  // error, and no further client is started.
  struct Client {
    const char* name;
    Result<service::SyncResult> (handler::Synchronisation::*sync)();
    service::GameClient game;
  };
  std::vector<Client> clients;
  if (which != "os") {
    clients.push_back({"cn", &handler::Synchronisation::SyncRecordsCN, service::GameClient::CN});
  }
  if (which != "cn") {
    clients.push_back(
        {"os", &handler::Synchronisation::SyncRecordsOS, service::GameClient::Oversea});
  }
  int status = kOk;
  for (const Client& client : clients) {
    if (cancel.cancelled()) {
      std::fprintf(stderr, "tallyglass-cli: %s: %s\n", client.name, service::kSyncCancelled);
      return kFailed;
    }
    auto answer = (app.sync().*client.sync)();
    reporter.Clear();
    if (!answer) {
      std::fprintf(stderr, "tallyglass-cli: %s: %s\n", client.name, answer.error().text.c_str());
      if (auto next = NextStep(answer.error(), client.game, *lang); !next.empty()) {
        std::fprintf(stderr, "%s\n", next.c_str());
      }
      status = kFailed;
      if (answer.error().kind == ErrorKind::Cancelled) return kFailed;
      continue;
    }
    if (Print(Dump(handler::Encode(*answer))) != kOk) status = kFailed;
    // Nobody reads the answers any more: no further client is started for them.
    if (OutputClosed()) return status;
  }
  return status;
}

}  // namespace tallyglass::cli
