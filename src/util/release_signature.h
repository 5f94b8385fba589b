// Checking that a downloaded release is the one the maker published for this program and this
// version. The maker signs a short manifest, not the executable itself, so that a signature
// cannot be replayed: a genuine earlier release, or another platform's, served in place of the
// one asked for names another version or artefact in its manifest. The manifest is exactly three
// lines, each ending in "\n":
//   artefact <the release file's name, as on the download host>
//   version <the version text, as asked for>
//   sha256 <SHA-256 of the release file, 64 lower-case hexadecimal digits>
// It is published beside the release file as "<artefact>.manifest", with a detached Ed25519
// signature over its bytes (64 raw bytes, as libsodium and `openssl pkeyutl -sign -rawin` write
// it) as "<artefact>.manifest.sig". The release public key is 32 bytes, written as 64
// hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace tallyglass::util {

// The manifest for a release file's bytes.
std::string ReleaseManifest(std::string_view artefact, std::string_view version,
                            std::string_view file);

struct SignedRelease {
  std::string_view file;       // the release file's bytes
  std::string_view manifest;   // "<artefact>.manifest"
  std::string_view signature;  // "<artefact>.manifest.sig"
};

// Accepts the release only when the signature is the key's over the manifest, and the manifest
// names this artefact, this version and the SHA-256 of these bytes. Fails with a text that says
// what is wrong: no key, a malformed key, signature or manifest, a signature that does not
// match, or a manifest for another release.
Result<void> VerifyRelease(const SignedRelease& release, std::string_view artefact,
                           std::string_view version, std::string_view public_key_hex);

}  // namespace tallyglass::util
