// What the self-update takes from the network: the version text the version endpoint answers
// (it becomes a path segment of the download address) and the release the download host serves
// (file, manifest, signature). Input: a mode byte, the version text, the manifest's parts, then
// the file. The target signs manifests with a key of its own, so that the manifest's reading is
// reached; in one mode the manifest is written for the file, as the maker writes it.
//
// Beyond not crashing: a release is accepted exactly when its manifest is the one the maker
// writes for this artefact, this version and these bytes; a signature by another key is always
// refused; the version's path segment holds no separator, only printable ASCII and %XX, and
// decodes to the version.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "request/latest_version.h"
#include "util/release_signature.h"

namespace {

using namespace tallyglass;

constexpr std::string_view kArtefact = "Tallyglass-linux-x86_64";

struct Keys {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string pkHex;
};

Keys MakeKeys(unsigned char seedByte) {
  if (sodium_init() < 0) std::abort();
  Keys k;
  unsigned char seed[crypto_sign_SEEDBYTES] = {seedByte};
  crypto_sign_seed_keypair(k.pk, k.sk, seed);
  char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
  sodium_bin2hex(hex, sizeof hex, k.pk, sizeof k.pk);
  k.pkHex = hex;
  return k;
}

std::string Sign(std::string_view text, const unsigned char* sk) {
  std::string sig(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size(), sk);
  return sig;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void CheckPathSegment(const std::string& version) {
  std::string segment = request::EscapePathSegment(version);
  std::string decoded;
  for (size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    FUZZ_CHECK(c != '/' && c != '?' && c != '#' && c != '\\' && c > ' ' && c < 0x7f);
    if (c == '%') {
      FUZZ_CHECK(i + 2 < segment.size() && HexValue(segment[i + 1]) >= 0 &&
                 HexValue(segment[i + 2]) >= 0);
      decoded += static_cast<char>(HexValue(segment[i + 1]) * 16 + HexValue(segment[i + 2]));
      i += 2;
    } else {
      decoded += c;
    }
  }
  FUZZ_CHECK(decoded == version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const Keys keys = MakeKeys(7);   // the maker's, as far as this run is concerned
  static const Keys other = MakeKeys(9);  // anyone else's
  FuzzedDataProvider in(data, size);
  std::uint8_t mode = in.ConsumeIntegral<std::uint8_t>();
  std::string version = in.ConsumeRandomLengthString(64);
  std::string manifest, file;
  if (mode & 1) {
    // As the maker writes it, perhaps for another artefact or version.
    std::string artefact = mode & 2 ? in.ConsumeRandomLengthString(32) : std::string(kArtefact);
    std::string named = mode & 4 ? in.ConsumeRandomLengthString(64) : version;
    file = in.ConsumeRemainingBytesAsString();
    manifest = util::ReleaseManifest(artefact, named, file);
  } else {
    manifest = in.ConsumeRandomLengthString(512);
    file = in.ConsumeRemainingBytesAsString();
  }

  CheckPathSegment(version);

  std::string signature = Sign(manifest, keys.sk);
  util::SignedRelease release{file, manifest, signature};
  auto verdict = util::VerifyRelease(release, kArtefact, version, keys.pkHex);
  bool maker = manifest == util::ReleaseManifest(kArtefact, version, file);
  if (verdict) FUZZ_CHECK(maker);
  if (maker && version.find('\n') == std::string::npos) FUZZ_CHECK(verdict.has_value());

  // Signed by someone else: refused whatever it says.
  std::string forged = Sign(manifest, other.sk);
  FUZZ_CHECK(!util::VerifyRelease({file, manifest, forged}, kArtefact, version, keys.pkHex));
  return 0;
}
