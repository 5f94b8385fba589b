// Tallyglass: start sequence. Log first, then the database; every failure up to the window is a
// panic line and a non-zero exit.
#include "db/database.h"
#include "handler/app.h"
#include "logger/logger.h"

int main() {
  using namespace tallyglass;
  logger::InitLogger();
  db::InitDB();
  handler::App app(db::Shared());
  handler::Registry registry;
  handler::BindApp(registry, app);
  return 0;
}
