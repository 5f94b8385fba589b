// Tallyglass: start sequence. Log first, then the database, then the configuration directory for
// the web view's profile, then the window. Every failure up to the window is a panic line and a
// non-zero exit; an ordinary quit (the page, a close request, SIGINT or SIGTERM) exits with 0.
// A database that cannot be used is the exception: the window still opens, untouched by the
// program, so that the page can say what is wrong and put a backup in its place.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "db/database.h"
#include "handler/app.h"
#include "logger/logger.h"
#include "service/history/backup.h"
#include "platform/config_dir.h"
#include "platform/self_replace.h"
#include "shell/asset_server.h"
#include "shell/call_bridge.h"
#include "shell/embedded.h"
#include "shell/file_dialogs.h"
#include "shell/window.h"

int main() {
  using namespace tallyglass;
  // A closed standard output (`tallyglass | head`) must not end the program at its next log line.
  std::signal(SIGPIPE, SIG_IGN);
  logger::InitLogger();
  // An update starts this program while the one it replaced is still ending; on Windows that one's
  // file could only be hidden, and it goes now.
  if (auto self = platform::RunningExecutable()) platform::RemoveReplacedExecutable(*self);
  // A file whose schema this start would change is backed up first.
  db::InitDB(service::BackupBeforeSchemaChange);
  auto config = platform::UserConfigDir();
  if (!config) logger::Panic().Err(config.error()).Msg("Could not get user config dir");

  // The application object, its registry and the count of running calls live as long as the
  // process: a call still running when the window closes keeps using them.
  static handler::App* app = new handler::App(db::Shared());
  static handler::Registry* registry = new handler::Registry;
  static shell::CallTracker* calls = new shell::CallTracker;
  // Events reach the page through the window's view once it exists; a call still running when
  // the window has gone drops its events.
  static shell::PageEvents* events = new shell::PageEvents;
  app->outlets().SetEventSink(events);
  app->Bind(*registry);
  static const shell::AssetServer assets(shell::EmbeddedSite(), shell::EmbeddedRuntime(),
                                         {"common.js", "bridge.js", "frame.js"});

  shell::ShellOptions options;
  options.registry = registry;
  options.assets = &assets;
  options.profile_dir = platform::ProfileDir(*config);
  options.calls = calls;
  auto shell = shell::Shell::Create(std::move(options));
  if (!shell) logger::Panic().Err(shell.error()).Msg("Could not start app");
  events->Attach((*shell)->view());
  // The other machines' files in the shared folder, merged while the page starts; the page hears
  // when the history changed. The thread may still run at the end, like a page call.
  std::thread([] { app->sharedFolder().ReadSharedFolder(); }).detach();
  // Export and import choose their files with the desktop's dialogs over the window. Kept for the
  // life of the process, like the application object that uses it.
  static shell::NativeFileDialogs* dialogs = new shell::NativeFileDialogs((*shell)->window());
  app->transfer().SetFileDialogs(dialogs);
  (*shell)->Run();

  // The window is closing while calls may still run (a synchronisation waiting on the network).
  // They are asked to stop and given a moment; a call that is still running then is cut off where
  // it stands by ending without destructors, which would otherwise tear down the HTTP transport
  // and the TLS library under it. Each stored batch is one transaction, so the database stays
  // whole either way.
  app->outlets().Stop();
  shell->reset();
  if (!calls->WaitIdle(std::chrono::seconds(2))) {
    logger::Warn()
        .Uint("calls", calls->running())
        .Msg("quitting while calls still run; they are cut off");
    std::fflush(nullptr);
    _exit(0);
  }
  return 0;
}
