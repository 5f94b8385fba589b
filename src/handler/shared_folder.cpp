#include "handler/shared_folder.h"

#include <string>
#include <vector>

#include "handler/failure.h"
#include "logger/logger.h"

namespace tallyglass::handler {

void SharedFolder::HistoryChanged(std::string_view reason) {
  for (const std::string& w : service::AfterHistoryChange(db_, reason)) outlets_.Warn(w);
}

// The page reloads what it shows, as after an import it made itself.
void SharedFolder::announce(const service::SharedRead& read) {
  if (!read.Changed) return;
  outlets_.Emit("history.changed", Json{{"Source", "shared"}, {"Files", read.Files}});
}

void SharedFolder::ReadSharedFolder() {
  auto read = service::ReadSharedFolder(db_);
  if (!read) {
    logger::Error().Err(read.error()).Msg("cannot read the shared folder");
    return;
  }
  for (const std::string& w : read->Warnings) outlets_.Warn(w);
  announce(*read);
}

Result<service::SharedFolderState> SharedFolder::GetSharedFolder() {
  auto state = service::GetSharedFolder(db_);
  if (!state) {
    return LogAndFailAs(state.error(), ErrorId::SharedFolderSettings,
                        "error occurred when get the shared folder from db");
  }
  return state;
}

Result<service::SharedFolderState> SharedFolder::SetSharedFolder(std::string dir,
                                                                 std::string name) {
  service::SharedRead read;
  auto state = service::SetSharedFolder(db_, dir, name, &read);
  // Its refusals name the folder, which the player chose.
  if (!state) return FailNamed(state.error(), ErrorId::SharedFolder);
  announce(read);
  return state;
}

Result<service::SharedFolderState> SharedFolder::ShareNow() {
  service::SharedRead read;
  auto state = service::ShareNow(db_, &read);
  if (!state) return FailNamed(state.error(), ErrorId::SharedFolder);
  announce(read);
  return state;
}

void SharedFolder::Bind(Registry& registry) {
  registry.Bind("handler.App.GetSharedFolder", this, &SharedFolder::GetSharedFolder);
  registry.Bind("handler.App.SetSharedFolder", this, &SharedFolder::SetSharedFolder);
  registry.Bind("handler.App.ShareNow", this, &SharedFolder::ShareNow);
}

}  // namespace tallyglass::handler
