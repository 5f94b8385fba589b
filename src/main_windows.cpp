// tallyglass.exe: the program for Windows players. It starts like the window program (log and
// database in the working directory), serves the page, its calls and its events on 127.0.0.1
// with a fresh token through the dev host's server, and shows the page in an app window of the
// system's Edge (or Chrome) with a profile folder of the program's own; the program ends once that
// window has closed. Without either browser, or with --tab, it opens the player's default browser
// at the address instead; with --no-browser it prints the dev host's line:
//   listening on http://127.0.0.1:PORT/?token=TOKEN
// One instance runs per working folder: a second start opens the running one's page again (in an
// app window, or as the first start would) or prints its address, and ends with status 0. The
// page's Close ends the program, and so does the idle delay (two minutes unless --idle-exit says
// otherwise) after the last page connection closed.
//   tallyglass.exe [--tab | --no-browser] [--idle-exit SECONDS]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "handler/app.h"
#include "logger/logger.h"
#include "platform/app_browser.h"
#include "platform/config_dir.h"
#include "platform/console.h"
#include "platform/self_replace.h"
#include "platform/wide_text.h"
#include "service/history/backup.h"
#include "shell/app_window.h"
#include "shell/asset_server.h"
#include "shell/call_bridge.h"
#include "shell/dev_server.h"
#include "shell/embedded.h"
#include "shell/lifetime.h"
#include "shell/player.h"
#include "util/result.h"

namespace {

using namespace tallyglass;

struct Options {
  enum class Show { AppWindow, Tab, Print };
  Show show = Show::AppWindow;
  std::chrono::seconds idle{120};
};

// After the app window's browser ended, how long the page may stay away before the program ends:
// long enough for a reload, or for a browser that took the window over to open the page, and
// with the streams checked every half second, well within five seconds of the window's close.
constexpr std::chrono::milliseconds kWindowGrace{3000};
constexpr std::chrono::milliseconds kStreamCheck{500};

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
  if (options.show != Options::Show::Print) {
    MessageBoxW(nullptr, platform::WideFromUtf8(text).c_str(), L"Tallyglass", MB_OK | MB_ICONERROR);
  }
  return 1;
}

// The page in an app window of the system's Edge or Chrome, on the profile folder every start
// shares; nullopt (with the reason logged when log is set) when there is no such browser or it
// cannot start.
std::optional<shell::BrowserProcess> OpenAppWindow(const std::string& address, bool log) {
  auto config = platform::UserConfigDir();
  auto browser = platform::FindAppBrowser(platform::SystemBrowserPlaces());
  if (!config || !browser) {
    if (log) {
      std::string looked;
      for (const std::string& place :
           platform::BrowserSearchOrder(platform::SystemBrowserPlaces())) {
        looked += (looked.empty() ? "" : "; ") + place;
      }
      logger::Warn()
          .Str("error", !config ? config.error().text : "neither Microsoft Edge nor Google Chrome")
          .Str("looked", looked)
          .Msg("no app window; opening the default browser");
    }
    return std::nullopt;
  }
  const std::string profile = shell::AppWindowProfile(platform::ProfileDir(*config));
  auto started = shell::BrowserProcess::Start(
      browser->path, shell::AppWindowArguments(shell::AppWindowAddress(address), profile,
                                               shell::CentredWindow(shell::PrimaryWorkArea())));
  if (!started) {
    if (log) logger::Warn().Err(started.error()).Msg("no app window; opening the default browser");
    return std::nullopt;
  }
  if (log) logger::Info().Str("browser", browser->path).Str("profile", profile).Msg("app window");
  return std::move(*started);
}

// Shows the page as the options say; the browser process of an app window when one was started.
std::optional<shell::BrowserProcess> Show(const Options& options, const std::string& address,
                                          bool log) {
  if (options.show == Options::Show::AppWindow) {
    if (auto window = OpenAppWindow(address, log)) return window;
  }
  if (options.show != Options::Show::Print) {
    if (auto opened = shell::OpenBrowser(address); opened) return std::nullopt;
  }
  std::string line = "listening on " + address + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  return std::nullopt;
}

// The program ends with the window: its browser's end starts the last grace (Lifetime).
void EndWithWindow(shell::BrowserProcess window, shell::Lifetime& lifetime) {
  std::thread([window = std::move(window), &lifetime] {
    window.WaitForEnd();
    lifetime.WindowEnded(kWindowGrace);
  }).detach();
}

// The command line's options, or the usage text.
Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--no-browser") {
      options.show = Options::Show::Print;
    } else if (arg == "--tab") {
      options.show = Options::Show::Tab;
    } else if (arg == "--idle-exit" && i + 1 < args.size() &&
               ParseSeconds(args[i + 1], options.idle)) {
      ++i;
    } else if (arg.starts_with("--idle-exit=") && ParseSeconds(arg.substr(12), options.idle)) {
    } else {
      return Fail("usage: tallyglass [--tab | --no-browser] [--idle-exit SECONDS]");
    }
  }
  return options;
}

// The page's server on 127.0.0.1 under a fresh token, serving on its own thread: its quit, its
// open streams and the app's events go to lifetime and the page. Like the program's other parts
// it is never freed: the program ends through ExitNow.
struct Serving {
  shell::DevServer* server;
  std::future<void> done;
};

Serving Serve(const Options& options, handler::App& app, const handler::Registry& registry,
              const shell::AssetServer& assets, shell::CallTracker& calls,
              shell::Lifetime& lifetime) {
  auto token = shell::NewToken();
  if (!token) logger::Panic().Err(token.error()).Msg("Could not start app");
  auto server = shell::DevServer::Bind(registry, assets, *token, 0, &calls);
  if (!server) logger::Panic().Err(server.error()).Msg("Could not start app");
  shell::DevServer* s = server->release();
  s->SetQuitHandler([&lifetime] { lifetime.Quit(); });
  s->SetStreamsHandler([&lifetime](std::size_t open) { lifetime.StreamsChanged(open); });
  app.SetEventSink(&s->events());
  if (options.show == Options::Show::AppWindow) s->SetStreamCheckInterval(kStreamCheck);
  return Serving{s, std::async(std::launch::async, [s] { s->Run(); })};
}

const char* EndReason(shell::Lifetime::End end) {
  switch (end) {
    case shell::Lifetime::End::Quit:
      return "closed";
    case shell::Lifetime::End::WindowClosed:
      return "window closed";
    case shell::Lifetime::End::Idle:
      break;
  }
  return "no page connected";
}

// A synchronisation still running is cancelled as the window program cancels it. The folder is
// let go once the calls have ended (or are about to be cut off), so no next start opens the
// database beside a call still writing; and before the server's end, which a browser's idle
// connection can cut short by ending the process.
[[noreturn]] void End(handler::App& app, Serving& serving, shell::CallTracker& calls,
                      shell::Instance& held) {
  app.Stop();
  calls.WaitIdle(std::chrono::seconds(2));
  held.Release();
  shell::StopServing(app, *serving.server, serving.done, calls);
  app.SetEventSink(nullptr);
  // Nothing is left to write. An ordinary return would run the libraries' DLL detach code, which
  // can wait on a lock a thread of theirs still holds, and a program that never quite ends keeps
  // its executable in use, so that an uninstall or an update cannot replace it.
  std::fflush(nullptr);
  platform::ExitNow(0);
}

}  // namespace

int main(int argc, char** argv) {
  auto args = platform::CommandLineArguments(argc, argv);
  // A copy of this program that guards another one's end (platform::ExitNow) does only that.
  if (platform::ServeExitGuard(args)) return 0;
  shell::UseParentConsole();
  platform::PrepareConsole();
  auto parsed = ParseOptions(args);
  if (!parsed) return Failed(Options{.show = Options::Show::Print}, parsed.error().text);
  const Options options = *parsed;

  // A start while one runs in this folder hands the player over to it.
  auto instance = shell::Instance::Claim(std::chrono::seconds(60));
  if (!instance) return Failed(options, instance.error().text);
  if (!instance->owner()) {
    Show(options, instance->running_address(), false);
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
  static shell::Lifetime* lifetime =
      new shell::Lifetime(std::chrono::duration_cast<std::chrono::milliseconds>(options.idle));
  Serving serving = Serve(options, *app, *registry, assets, *calls, *lifetime);
  // The other machines' files in the shared folder, merged while the page starts; the page hears
  // when the history changed. The thread may still run at the end, like a page call.
  std::thread([] { app->ReadSharedFolder(); }).detach();

  const std::string address = serving.server->Address();
  if (auto published = held->Publish(address); !published) {
    logger::Panic().Err(published.error()).Msg("Could not start app");
  }
  if (auto window = Show(options, address, true)) EndWithWindow(std::move(*window), *lifetime);
  // After an update, the program this one replaced has ended by now or within the second this
  // waits; its file goes. Should its end have stalled (as it can under Wine), it is ended first.
  if (auto self = platform::RunningExecutable();
      self && platform::RemoveReplacedExecutable(*self)) {
    logger::Warn().Msg("the program this update replaced had not ended; it was ended");
  }

  const shell::Lifetime::End end = lifetime->Wait();
  logger::Info().Str("reason", EndReason(end)).Msg("ending");
  End(*app, serving, *calls, *held);
}
