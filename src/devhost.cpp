// tallyglass-devhost: the program's backend and page for an ordinary browser. It starts exactly
// like the program (log and database in the working directory, the same environment; a database
// that cannot be used is left alone and reported to the page), then
// serves the embedded page over HTTP on 127.0.0.1 with the dev host's page runtime, and prints
//   listening on http://127.0.0.1:PORT/?token=TOKEN
// once it accepts connections. SIGINT and SIGTERM end it with status 0. It never replaces itself:
// UpdateTo answers "updates are not available here".
//   tallyglass-devhost [--port N]     N = 0 (the default) takes any free port
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "db/database.h"
#include "handler/app.h"
#include "logger/logger.h"
#include "service/history/backup.h"
#include "shell/asset_server.h"
#include "shell/call_bridge.h"
#include "shell/dev_server.h"
#include "shell/embedded.h"

namespace {

int Usage() {
  std::fputs("usage: tallyglass-devhost [--port N]\n", stderr);
  return 2;
}

bool ParsePort(const char* text, int& port) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 65535) return false;
  port = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tallyglass;
  // A closed standard output (`tallyglass-devhost | head -c0`) must not end the dev host at its
  // next line.
  signal(SIGPIPE, SIG_IGN);
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      if (!ParsePort(argv[++i], port)) return Usage();
    } else if (arg.starts_with("--port=")) {
      if (!ParsePort(argv[i] + 7, port)) return Usage();
    } else {
      return Usage();
    }
  }

  // Signals are taken by the main thread below, so every other thread (the server's, the calls')
  // starts with them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  logger::InitLogger();
  // A file whose schema this start would change is backed up first.
  db::InitDB(service::BackupBeforeSchemaChange);
  static handler::App* app = new handler::App(db::Shared());
  static handler::Registry* registry = new handler::Registry;
  static shell::CallTracker* calls = new shell::CallTracker;
  // UpdateTo would put the window program in the place of this executable and start it.
  app->Bind(*registry, {.self_update = false});
  static const shell::AssetServer assets(shell::EmbeddedSite(), shell::EmbeddedRuntime(),
                                         {"common.js", "devhost.js", "frame.js"});

  auto token = shell::NewToken();
  if (!token) logger::Panic().Err(token.error()).Msg("Could not start app");
  auto server = shell::DevServer::Bind(*registry, assets, *token, port, calls);
  if (!server) logger::Panic().Err(server.error()).Msg("Could not start app");
  shell::DevServer* s = server->get();
  app->outlets().SetEventSink(&s->events());
  auto serving = std::async(std::launch::async, [s] { s->Run(); });
  // The other machines' files in the shared folder, merged while the page starts; the page hears
  // when the history changed. The thread may still run at the end, like a page call.
  std::thread([] { app->sharedFolder().ReadSharedFolder(); }).detach();

  std::string line = "listening on " + s->Address() + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  // As the window program ends: running calls are asked to stop and given a moment.
  shell::StopServing(*app, *s, serving, *calls);
  app->outlets().SetEventSink(nullptr);  // the server and its event stream go now
  return 0;
}
