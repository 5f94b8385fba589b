// Tallyglass: start sequence. Log first, then the database, then the configuration directory for
// the web view's profile, then the window. Every failure up to the window is a panic line and a
// non-zero exit; an ordinary quit (the page, a close request, SIGINT or SIGTERM) exits with 0.
#include "db/database.h"
#include "handler/app.h"
#include "logger/logger.h"
#include "platform/config_dir.h"
#include "shell/asset_server.h"
#include "shell/embedded.h"
#include "shell/window.h"

int main() {
  using namespace tallyglass;
  logger::InitLogger();
  db::InitDB();
  auto config = platform::UserConfigDir();
  if (!config) logger::Panic().Err(config.error()).Msg("Could not get user config dir");

  // The application object and its registry live as long as the process: a call still running
  // when the window closes keeps using them.
  static handler::App* app = new handler::App(db::Shared());
  static handler::Registry* registry = new handler::Registry;
  handler::BindApp(*registry, *app);
  static const shell::AssetServer assets(shell::EmbeddedSite(), shell::EmbeddedRuntime(),
                                         {"bridge.js", "frame.js"});

  shell::ShellOptions options;
  options.registry = registry;
  options.assets = &assets;
  options.profile_dir = platform::ProfileDir(*config);
  options.startup = [](void* context) { app->Startup(context); };
  auto shell = shell::Shell::Create(std::move(options));
  if (!shell) logger::Panic().Err(shell.error()).Msg("Could not start app");
  (*shell)->Run();
  shell->reset();
  return 0;
}
