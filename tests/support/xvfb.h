// An Xvfb server for tests that need a display, started on first use and stopped when the test
// process ends (it also dies with the process). 1920x1080, larger than the 1600x900 window.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tallyglass::testing {

// The display name (":N"); the process aborts the test when Xvfb cannot start.
const std::string& XvfbDisplay();

// The environment a GTK program under test needs on that display.
std::map<std::string, std::optional<std::string>> DisplayEnvironment();

// Sets that environment in this process, for in-process GTK tests.
void UseXvfbHere();

}  // namespace tallyglass::testing
