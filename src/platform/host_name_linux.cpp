#include <unistd.h>

#include "platform/host_name.h"

namespace tallyglass::platform {

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace tallyglass::platform
