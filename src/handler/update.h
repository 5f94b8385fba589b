// The program's version and its replacement by a newer release, from the page:
// "handler.App.GetVersion", "GetLatestVersion" and "UpdateTo", all of which run without the
// store. Methods may run concurrently on any thread. None logs: the page shows their texts.
#pragma once

#include <functional>
#include <string>

#include "handler/outlets.h"
#include "handler/registry.h"
#include "util/result.h"

namespace tallyglass::handler {

class Update {
 public:
  explicit Update(Outlets& outlets) : outlets_(outlets) {}

  std::string GetVersion();
  // Stops with the program's end (Outlets::Stop).
  Result<std::string> GetLatestVersion();
  // On success the new executable has been started and this process has ended with status 0.
  Result<void> UpdateTo(std::string version);
  // Runs after the new executable is in place and before it starts: a program that allows one
  // instance per folder lets go of it here, or the new one would hand over to this one as it
  // ends. Set before the page can call anything.
  void SetBeforeRestart(std::function<void()> before) { before_restart_ = std::move(before); }

  // self_update false (the dev host): UpdateTo answers "updates are not available here", since
  // only the window program may replace the running executable with itself.
  void Bind(Registry& registry, bool self_update);

 private:
  Outlets& outlets_;
  std::function<void()> before_restart_;
};

}  // namespace tallyglass::handler
