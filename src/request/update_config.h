// Where updates come from and how they are checked. Each value is set when the program is built
// (CMake cache variables of the same names). The two addresses can be overridden at run time by
// environment variables of the same names, for trying a release before it ships or pointing the
// program at a mirror:
//   TALLYGLASS_VERSION_BASE_URL    base of the version endpoint ("/Tallyglass/version" follows)
//   TALLYGLASS_DOWNLOAD_BASE_URL   base of the download host ("/Tallyglass/<version>/<artefact>")
// The key that decides what the program runs comes from the build alone; only a test build
// (TALLYGLASS_TESTS) takes TALLYGLASS_RELEASE_PUBLIC_KEY from the environment too:
//   TALLYGLASS_RELEASE_PUBLIC_KEY  Ed25519 key that signs releases, 64 hex digits; empty refuses
//                                  every update
#pragma once

#include <string>

namespace tallyglass::request {

struct UpdateConfig {
  std::string version_base_url;
  std::string download_base_url;
  std::string artefact;        // the release file's name for this platform
  std::string public_key_hex;  // empty: no key, so no update can be verified
};

// The built-in values with the environment's overrides; read at each call.
UpdateConfig LoadUpdateConfig();

}  // namespace tallyglass::request
