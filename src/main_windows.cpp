// tallyglass.exe: the program for Windows players. It starts like the window program (log and
// database in the working directory), serves the page, its calls and its events on 127.0.0.1
// with a fresh token through the dev host's server, and opens the player's default browser at
// that address; with --no-browser it prints the dev host's line instead:
//   listening on http://127.0.0.1:PORT/?token=TOKEN
// One instance runs per working folder: a second start opens (or prints) the running one's
// address and ends with status 0. The page's Close ends the program, and so does the idle delay
// (two minutes unless --idle-exit says otherwise) after the last page connection closed.
//   tallyglass.exe [--no-browser] [--idle-exit SECONDS]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "db/database.h"
#include "handler/app.h"
#include "logger/logger.h"
#include "platform/console.h"
#include "platform/self_replace.h"
#include "platform/wide_text.h"
#include "service/history/backup.h"
#include "shell/asset_server.h"
#include "shell/call_bridge.h"
#include "shell/dev_server.h"
#include "shell/embedded.h"
#include "shell/lifetime.h"
#include "shell/player.h"

namespace {

using namespace tallyglass;

struct Options {
  bool browser = true;
  std::chrono::seconds idle{120};
};

bool ParseSeconds(const std::string& text, std::chrono::seconds& out) {
  if (text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  out = std::chrono::seconds(std::stol(text));
  return true;
}

// Where a player who double-clicked sees it: there is no console.
int Failed(const Options& options, const std::string& text) {
  std::fprintf(stderr, "tallyglass: %s\n", text.c_str());
  std::fflush(stderr);
  if (options.browser) {
    MessageBoxW(nullptr, platform::WideFromUtf8(text).c_str(), L"Tallyglass", MB_OK | MB_ICONERROR);
  }
  return 1;
}

void Show(const Options& options, const std::string& address) {
  if (options.browser) {
    if (auto opened = shell::OpenBrowser(address); opened) return;
  }
  std::string line = "listening on " + address + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  auto args = platform::CommandLineArguments(argc, argv);
  // A copy of this program that guards another one's end (platform::ExitNow) does only that.
  if (platform::ServeExitGuard(args)) return 0;
  shell::UseParentConsole();
  platform::PrepareConsole();
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--no-browser") {
      options.browser = false;
    } else if (arg == "--idle-exit" && i + 1 < args.size() &&
               ParseSeconds(args[i + 1], options.idle)) {
      ++i;
    } else if (arg.starts_with("--idle-exit=") && ParseSeconds(arg.substr(12), options.idle)) {
    } else {
      options.browser = false;
      return Failed(options, "usage: tallyglass [--no-browser] [--idle-exit SECONDS]");
    }
  }

  // A start while one runs in this folder hands the player over to it.
  auto instance = shell::Instance::Claim(std::chrono::seconds(60));
  if (!instance) return Failed(options, instance.error().text);
  if (!instance->owner()) {
    Show(options, instance->running_address());
    return 0;
  }

  // Log lines go to standard error, so standard output carries only the address.
  logger::InitLogger(2);
  // A file whose schema this start would change is backed up first.
  db::InitDB(service::BackupBeforeSchemaChange);
  static handler::App* app = new handler::App(db::Shared());
  static handler::Registry* registry = new handler::Registry;
  static shell::CallTracker* calls = new shell::CallTracker;
  static shell::Instance* held = new shell::Instance(std::move(*instance));
  handler::BindApp(*registry, *app, {.self_update = true});
  // The updated program claims the folder as it starts; this one is about to end.
  app->SetBeforeRestart([] { held->Release(); });
  static const shell::AssetServer assets(shell::EmbeddedSite(), shell::EmbeddedRuntime(),
                                         {"devhost.js", "frame.js"});

  auto token = shell::NewToken();
  if (!token) logger::Panic().Err(token.error()).Msg("Could not start app");
  auto server = shell::DevServer::Bind(*registry, assets, *token, 0, calls);
  if (!server) logger::Panic().Err(server.error()).Msg("Could not start app");
  shell::DevServer* s = server->get();
  static shell::Lifetime* lifetime =
      new shell::Lifetime(std::chrono::duration_cast<std::chrono::milliseconds>(options.idle));
  s->SetQuitHandler([] { lifetime->Quit(); });
  s->SetStreamsHandler([](std::size_t open) { lifetime->StreamsChanged(open); });
  app->SetEventSink(&s->events());
  auto serving = std::async(std::launch::async, [s] { s->Run(); });

  if (auto published = held->Publish(s->Address()); !published) {
    logger::Panic().Err(published.error()).Msg("Could not start app");
  }
  Show(options, s->Address());
  // After an update, the program this one replaced has ended by now or within the second this
  // waits; its file goes. Should its end have stalled (as it can under Wine), it is ended first.
  if (auto self = platform::RunningExecutable();
      self && platform::RemoveReplacedExecutable(*self)) {
    logger::Warn().Msg("the program this update replaced had not ended; it was ended");
  }

  shell::Lifetime::End end = lifetime->Wait();
  logger::Info()
      .Str("reason", end == shell::Lifetime::End::Quit ? "closed" : "no page connected")
      .Msg("ending");
  // A synchronisation still running is cancelled as the window program cancels it. The folder
  // is let go once the calls have ended (or are about to be cut off), so no next start opens the
  // database beside a call still writing; and before the server's end, which a browser's idle
  // connection can cut short by ending the process.
  app->Stop();
  calls->WaitIdle(std::chrono::seconds(2));
  held->Release();
  shell::StopServing(*app, *s, serving, *calls);
  app->SetEventSink(nullptr);
  // Nothing is left to write. An ordinary return would run the libraries' DLL detach code, which
  // can wait on a lock a thread of theirs still holds, and a program that never quite ends keeps
  // its executable in use, so that an uninstall or an update cannot replace it.
  std::fflush(nullptr);
  platform::ExitNow(0);
}
