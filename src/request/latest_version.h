// The version check and the release download.
#pragma once

#include <string>
#include <string_view>

#include "request/http_client.h"
#include "request/update_config.h"
#include "util/result.h"

namespace tallyglass::request {

// GET <version base>/Tallyglass/version through a client that follows the system proxy setting.
// The body comes back exactly as received on 200; any other status fails with its status text
// ("404 Not Found").
Result<std::string> GetLatestVersion(const UpdateConfig& config,
                                     const ClientOptions& options = {});

// "<download base>/Tallyglass/<version as one path segment>/<artefact>".
std::string ReleaseUrl(const UpdateConfig& config, std::string_view version);

// Every character that may not stand in a path segment becomes "%XX" ("/" among them).
std::string EscapePathSegment(std::string_view text);

struct Release {
  std::string file;       // the executable's bytes
  std::string manifest;   // "<artefact>.manifest", published beside it
  std::string signature;  // "<artefact>.manifest.sig", the signature over the manifest
};

// Downloads the artefact, then its manifest and the manifest's signature, over a client
// that ignores the system proxy setting (only libcurl's proxy environment variables apply),
// verifies certificates and has no whole-request time limit, only the stall rule. A status
// other than 200 fails with its status text; a missing manifest or signature says so.
Result<Release> DownloadRelease(const UpdateConfig& config, std::string_view version);

}  // namespace tallyglass::request
