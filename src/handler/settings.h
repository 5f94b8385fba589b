// The stored settings from the page ("handler.App.GetSetting", "handler.App.SetSetting"): a key
// and its text ("lang" is the page's language). A key never set reads as "". Methods may run
// concurrently on any thread; a store error is logged (level "error") and answered with a fixed
// text.
#pragma once

#include <string>

#include "db/database.h"
#include "handler/registry.h"
#include "util/result.h"

namespace tallyglass::handler {

class Settings {
 public:
  explicit Settings(db::Database& db) : db_(db) {}

  Result<std::string> GetSetting(std::string key);
  // Inserts or replaces the key's text in one write transaction.
  Result<void> SetSetting(std::string key, std::string value);

  void Bind(Registry& registry);

 private:
  db::Database& db_;
};

}  // namespace tallyglass::handler
