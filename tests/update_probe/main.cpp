// A stand-in for the program in self-update tests: it runs UpdateTo like the page would and, when
// that fails, prints the text the page would show and exits with status 3. On success UpdateTo
// never returns: the downloaded program has been started and this process ended with status 0.
#include <cstdio>

#include "db/database.h"
#include "handler/app.h"

int main(int argc, char** argv) {
  using namespace tallyglass;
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
  auto r = app.UpdateTo(argv[1]);
  std::printf("%s", r ? "returned" : r.error().text.c_str());
  return 3;
}
