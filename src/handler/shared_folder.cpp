// App's methods for the shared folder, and what follows every change of the history.
#include <string>
#include <vector>

#include "handler/app.h"
#include "logger/logger.h"

namespace tallyglass::handler {
namespace {

constexpr const char* kSettingsFailed = "error occurred when get the shared folder from db";

}  // namespace

void App::historyChanged(std::string_view reason) {
  for (const std::string& w : service::AfterHistoryChange(db_, reason)) {
    if (warn_) warn_(w);
  }
}

void App::ReadSharedFolder() {
  auto read = service::ReadSharedFolder(db_);
  if (!read) {
    logger::Error().Err(read.error()).Msg("cannot read the shared folder");
    return;
  }
  for (const std::string& w : read->Warnings) {
    if (warn_) warn_(w);
  }
  if (!read->Changed) return;
  // The page reloads what it shows, as after an import it made itself.
  if (EventSink* sink = events_.load()) {
    sink->Emit("history.changed", Json{{"Source", "shared"}, {"Files", read->Files}});
  }
}

Result<service::SharedFolderState> App::GetSharedFolder() {
  auto state = service::GetSharedFolder(db_);
  if (!state) {
    logger::Error().Err(state.error()).Msg();
    return Fail(kSettingsFailed);
  }
  return state;
}

Result<service::SharedFolderState> App::SetSharedFolder(std::string dir, std::string name) {
  service::SharedRead read;
  auto state = service::SetSharedFolder(db_, dir, name, &read);
  // Its refusals (a folder that does not exist or cannot be written, a name that cannot name a
  // file) are the answer; they name the folder, which the player chose.
  if (!state) return Fail(state.error());
  if (read.Changed) {
    if (EventSink* sink = events_.load()) {
      sink->Emit("history.changed", Json{{"Source", "shared"}, {"Files", read.Files}});
    }
  }
  return state;
}

Result<service::SharedFolderState> App::ShareNow() {
  service::SharedRead read;
  auto state = service::ShareNow(db_, &read);
  if (!state) return Fail(state.error());
  if (read.Changed) {
    if (EventSink* sink = events_.load()) {
      sink->Emit("history.changed", Json{{"Source", "shared"}, {"Files", read.Files}});
    }
  }
  return state;
}

}  // namespace tallyglass::handler
