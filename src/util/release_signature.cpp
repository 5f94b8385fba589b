#include "util/release_signature.h"

#include <sodium.h>

#include <array>

#include "util/error_text.h"

namespace tallyglass::util {
namespace {

std::string Sha256Hex(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> hash;
  crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, hash.data(), hash.size());
  return hex;
}

struct Manifest {
  std::string_view artefact, version, sha256;
};

// Takes "<key> <value>\n" off the front of text; the value runs to the line's end.
bool TakeLine(std::string_view& text, std::string_view key, std::string_view& value) {
  if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != ' ') return false;
  auto end = text.find('\n');
  if (end == std::string_view::npos) return false;
  value = text.substr(key.size() + 1, end - key.size() - 1);
  text.remove_prefix(end + 1);
  return true;
}

// Only the exact form ReleaseManifest writes is read, so one signed text has one meaning.
Result<Manifest> ParseManifest(std::string_view text) {
  Manifest m;
  if (!TakeLine(text, "artefact", m.artefact) || !TakeLine(text, "version", m.version) ||
      !TakeLine(text, "sha256", m.sha256) || !text.empty() ||
      m.sha256.size() != 2 * crypto_hash_sha256_BYTES ||
      m.sha256.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return Fail(ErrorId::ManifestMalformed);
  }
  return m;
}

}  // namespace

std::string ReleaseManifest(std::string_view artefact, std::string_view version,
                            std::string_view file) {
  std::string out;
  out.append("artefact ").append(artefact).append("\n");
  out.append("version ").append(version).append("\n");
  out.append("sha256 ").append(Sha256Hex(file)).append("\n");
  return out;
}

Result<void> VerifyRelease(const SignedRelease& release, std::string_view artefact,
                           std::string_view version, std::string_view public_key_hex) {
  if (public_key_hex.empty()) {
    return Fail(ErrorId::SigningKey);
  }
  if (sodium_init() < 0) {
    return FailNamed(Error("the signature library could not be initialised"), ErrorId::Signature);
  }
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  size_t key_len = 0;
  if (public_key_hex.size() != 2 * sizeof key ||
      sodium_hex2bin(key, sizeof key, public_key_hex.data(), public_key_hex.size(), nullptr,
                     &key_len, nullptr) != 0 ||
      key_len != sizeof key) {
    return Fail(ErrorId::KeyMalformed);
  }
  if (release.signature.size() != crypto_sign_BYTES) {
    return Fail(ErrorId::SignatureMalformed);
  }
  // Nothing of the manifest is read before its signature checks out.
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(release.signature.data()),
                                  reinterpret_cast<const unsigned char*>(release.manifest.data()),
                                  release.manifest.size(), key) != 0) {
    return Fail(ErrorId::SignatureMismatch);
  }
  auto manifest = ParseManifest(release.manifest);
  if (!manifest) return Fail(manifest.error());
  if (manifest->artefact != artefact) {
    return Fail(ErrorId::OtherPlatform);
  }
  if (manifest->version != version) {
    return Fail(ErrorId::OtherVersion);
  }
  if (manifest->sha256 != Sha256Hex(release.file)) {
    return Fail(ErrorId::Checksum);
  }
  return {};
}

}  // namespace tallyglass::util
