// tallyglass-devhost: the program's backend and page for an ordinary browser. It starts exactly
// like the program (log and database in the working directory, the same environment), then
// serves the embedded page over HTTP on 127.0.0.1 with the dev host's page runtime, and prints
//   listening on http://127.0.0.1:PORT/?token=TOKEN
// once it accepts connections. SIGINT and SIGTERM end it with status 0.
//   tallyglass-devhost [--port N]     N = 0 (the default) takes any free port
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "db/database.h"
#include "handler/app.h"
#include "logger/logger.h"
#include "shell/asset_server.h"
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

  // Signals are taken by one waiting thread, so every other thread (the server's, the calls')
  // starts with them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  logger::InitLogger();
  db::InitDB();
  static handler::App* app = new handler::App(db::Shared());
  static handler::Registry* registry = new handler::Registry;
  handler::BindApp(*registry, *app);
  static const shell::AssetServer assets(shell::EmbeddedSite(), shell::EmbeddedRuntime(),
                                         {"devhost.js", "frame.js"});

  auto token = shell::NewToken();
  if (!token) logger::Panic().Err(token.error()).Msg("Could not start app");
  auto server = shell::DevServer::Bind(*registry, assets, *token, port);
  if (!server) logger::Panic().Err(server.error()).Msg("Could not start app");
  shell::DevServer* s = server->get();
  std::thread([s, stop_signals]() {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    // A signal before the server loop started would otherwise be lost.
    while (!s->running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    s->Stop();
  }).detach();

  std::string line = "listening on " + s->Address() + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  s->Run();
  return 0;
}
