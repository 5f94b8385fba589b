// Where updates come from and how they are checked. Each value has a default set when the program
// is built (CMake cache variables of the same names) and, for testing a release before it ships or
// pointing the program at a mirror, an environment variable that overrides it:
//   TALLYGLASS_VERSION_BASE_URL    base of the version endpoint ("/Tallyglass/version" follows)
//   TALLYGLASS_DOWNLOAD_BASE_URL   base of the download host ("/Tallyglass/<version>/<artefact>")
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

// The built-in defaults with the environment's overrides; read at each call.
UpdateConfig LoadUpdateConfig();

}  // namespace tallyglass::request
