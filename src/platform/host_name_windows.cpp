#include "platform/env.h"
#include "platform/host_name.h"

namespace tallyglass::platform {

// Windows keeps the computer's NetBIOS name in the environment of every process; read with the
// wide call (env_windows.cpp), so a name in any script survives.
std::string HostName() { return GetEnv("COMPUTERNAME").value_or(""); }

}  // namespace tallyglass::platform
