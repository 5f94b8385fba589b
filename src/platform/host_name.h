// This computer's name, as the system gives it: what names this machine's file in a shared
// folder unless the player names it. Safe from any thread.
#pragma once

#include <string>

namespace tallyglass::platform {

// The name; empty when the system gives none.
std::string HostName();

}  // namespace tallyglass::platform
