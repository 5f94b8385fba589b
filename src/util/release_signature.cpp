#include "util/release_signature.h"

#include <sodium.h>

namespace tallyglass::util {

Result<void> VerifyReleaseSignature(std::string_view artefact, std::string_view signature,
                                    std::string_view public_key_hex) {
  if (public_key_hex.empty()) {
    return Fail("no release signing key is configured, so updates cannot be verified");
  }
  if (sodium_init() < 0) return Fail("the signature library could not be initialised");
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  size_t key_len = 0;
  const char* end = nullptr;
  if (public_key_hex.size() != 2 * sizeof key ||
      sodium_hex2bin(key, sizeof key, public_key_hex.data(), public_key_hex.size(), nullptr,
                     &key_len, &end) != 0 ||
      key_len != sizeof key) {
    return Fail("the configured release signing key is not 64 hexadecimal digits");
  }
  if (signature.size() != crypto_sign_BYTES) {
    return Fail("the release signature is malformed");
  }
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                  reinterpret_cast<const unsigned char*>(artefact.data()),
                                  artefact.size(), key) != 0) {
    return Fail("the release signature does not match the download; the update was refused");
  }
  return {};
}

}  // namespace tallyglass::util
