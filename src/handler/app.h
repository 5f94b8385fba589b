// App: every handler of one program over one database, and the binding of their page-callable
// methods under "handler.App.<Method>". It owns them and nothing else: each handler's header
// states its own contract (threads, what it logs, what it answers). Construct it, set the
// outlets' sinks and the transfer's dialogs, then Bind, all before the page can call anything.
#pragma once

#include "db/database.h"
#include "handler/manual_pulls.h"
#include "handler/outlets.h"
#include "handler/registry.h"
#include "handler/settings.h"
#include "handler/shared_folder.h"
#include "handler/statistics.h"
#include "handler/store.h"
#include "handler/synchronisation.h"
#include "handler/transfer.h"
#include "handler/update.h"

namespace tallyglass::handler {

struct BindOptions {
  // UpdateTo replaces the running executable with the window program. Only the window program
  // may do that; the dev host answers "updates are not available here" instead.
  bool self_update = true;
};

class App {
 public:
  explicit App(db::Database& db)
      : settings_(db),
        statistics_(db),
        shared_(db, outlets_),
        sync_(db, outlets_, shared_),
        transfer_(db, outlets_, shared_),
        manual_(db, shared_),
        store_(db),
        update_(outlets_) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Outlets& outlets() { return outlets_; }
  Settings& settings() { return settings_; }
  Statistics& statistics() { return statistics_; }
  SharedFolder& sharedFolder() { return shared_; }
  Synchronisation& sync() { return sync_; }
  Transfer& transfer() { return transfer_; }
  ManualPulls& manualPulls() { return manual_; }
  Store& store() { return store_; }
  Update& update() { return update_; }

  // Binds every page-callable method of every handler under its qualified name, and the store's
  // gate.
  void Bind(Registry& registry, BindOptions options = {});

 private:
  Outlets outlets_;
  Settings settings_;
  Statistics statistics_;
  SharedFolder shared_;
  Synchronisation sync_;
  Transfer transfer_;
  ManualPulls manual_;
  Store store_;
  Update update_;
};

}  // namespace tallyglass::handler
