// Checking that a downloaded release is one the maker published: a detached Ed25519 signature
// (64 bytes, as libsodium and `openssl pkeyutl -sign -rawin` write it) over the artefact's bytes,
// against the release public key (32 bytes, written as 64 hexadecimal digits).
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace tallyglass::util {

// Fails with a text that says what is wrong: no key, a malformed key or signature, or a
// signature that does not match.
Result<void> VerifyReleaseSignature(std::string_view artefact, std::string_view signature,
                                    std::string_view public_key_hex);

}  // namespace tallyglass::util
