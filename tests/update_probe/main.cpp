// A stand-in for the program in self-update tests: it runs UpdateTo like the page would and, when
// that fails, prints the text the page would show and exits with status 3. On success UpdateTo
// never returns: the downloaded program has been started and this process ended with status 0.
//
// Started with no arguments, as an update starts the program it put in place, it does what the
// program does first (ends the program it replaced should that one linger, removes its file) and
// leaves "restarted" in its working directory: "started in <working directory> with
// <$TALLYGLASS_PROBE_ENV>". With TALLYGLASS_PROBE_END_REPLACED=MS set it only runs
// EndReplacedProcess with that grace and leaves what it did in "end-replaced".
// With "--sleep MS" it only runs that long: a running program whose file a test replaces. With
// "--restart-then-sleep MS [PROGRAM]" it starts itself (or PROGRAM) as an update does and runs on
// for that long, then ends with status 6: a replaced program whose end stalls.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "db/database.h"
#include "handler/app.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/self_replace.h"

int main(int argc, char** argv) {
  using namespace tallyglass;
  if (argc == 1) {
    if (auto grace = platform::GetEnv("TALLYGLASS_PROBE_END_REPLACED")) {
      bool ended =
          platform::EndReplacedProcess(std::chrono::milliseconds(std::atoi(grace->c_str())));
      std::ofstream("end-replaced", std::ios::binary) << (ended ? "ended it" : "left it alone");
      return 0;
    }
    if (auto self = platform::RunningExecutable()) platform::RemoveReplacedExecutable(*self);
    std::ofstream("restarted", std::ios::binary)
        << "started in " << platform::Utf8FromPath(std::filesystem::current_path()) << " with "
        << platform::GetEnv("TALLYGLASS_PROBE_ENV").value_or("") << "\n";
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  if ((argc == 3 || argc == 4) && std::string_view(argv[1]) == "--restart-then-sleep") {
    auto self = platform::RunningExecutable();
    if (!self || !platform::StartDetached(argc == 4 ? platform::PathFromUtf8(argv[3]) : *self)) {
      return 5;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 6;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s VERSION\n", argv[0]);
    return 2;
  }
  auto db = db::Database::Open("Tallyglass.db");
  if (!db) {
    std::printf("%s", db.error().text.c_str());
    return 4;
  }
  handler::App app(**db);
  auto r = app.update().UpdateTo(argv[1]);
  std::printf("%s", r ? "returned" : r.error().text.c_str());
  return 3;
}
