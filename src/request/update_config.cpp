#include "request/update_config.h"

#include <cstdlib>

#ifndef TALLYGLASS_VERSION_BASE_URL
#error "the build defines TALLYGLASS_VERSION_BASE_URL"
#endif
#ifndef TALLYGLASS_DOWNLOAD_BASE_URL
#error "the build defines TALLYGLASS_DOWNLOAD_BASE_URL"
#endif
#ifndef TALLYGLASS_RELEASE_PUBLIC_KEY
#error "the build defines TALLYGLASS_RELEASE_PUBLIC_KEY"
#endif
#ifndef TALLYGLASS_RELEASE_ARTEFACT
#error "the build defines TALLYGLASS_RELEASE_ARTEFACT"
#endif

namespace tallyglass::request {
namespace {

std::string FromEnv(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

UpdateConfig LoadUpdateConfig() {
  return UpdateConfig{
      FromEnv("TALLYGLASS_VERSION_BASE_URL", TALLYGLASS_VERSION_BASE_URL),
      FromEnv("TALLYGLASS_DOWNLOAD_BASE_URL", TALLYGLASS_DOWNLOAD_BASE_URL),
      TALLYGLASS_RELEASE_ARTEFACT,
#ifdef TALLYGLASS_RELEASE_KEY_FROM_ENV
      FromEnv("TALLYGLASS_RELEASE_PUBLIC_KEY", TALLYGLASS_RELEASE_PUBLIC_KEY),
#else
      // Anyone who can set this process's environment must not choose what it installs.
      TALLYGLASS_RELEASE_PUBLIC_KEY,
#endif
  };
}

}  // namespace tallyglass::request
