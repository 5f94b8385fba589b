#include "util/release_signature.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tallyglass::util {
namespace {

struct KeyPair {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  KeyPair() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  std::string PublicHex() const {
    char hex[2 * sizeof pk + 1];
    sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
    return hex;
  }
  std::string Sign(std::string_view data) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    return sig;
  }
};

TEST(ReleaseSignature, AcceptsOnlyTheMakersSignatureOverTheseBytes) {
  KeyPair maker, other;
  std::string release = "\x7f" "ELF the new program";
  std::string sig = maker.Sign(release);
  struct Case {
    const char* what;
    std::string artefact, signature, key;
    const char* error;
  } cases[] = {
      {"good", release, sig, maker.PublicHex(), nullptr},
      {"tampered", release + "!", sig, maker.PublicHex(),
       "the release signature does not match the download; the update was refused"},
      {"other key", release, other.Sign(release), maker.PublicHex(),
       "the release signature does not match the download; the update was refused"},
      {"truncated signature", release, sig.substr(0, 63), maker.PublicHex(),
       "the release signature is malformed"},
      {"no key", release, sig, "", "no release signing key is configured, so updates cannot be verified"},
      {"bad key", release, sig, "zz" + maker.PublicHex().substr(2),
       "the configured release signing key is not 64 hexadecimal digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = VerifyReleaseSignature(c.artefact, c.signature, c.key);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, c.error);
    } else {
      EXPECT_TRUE(r) << r.error().text;
    }
  }
}

TEST(ReleaseSignature, SigningToolWritesSignaturesWeAccept) {
  testing::TempDir dir;
  const std::string tool = std::string(TALLYGLASS_SOURCE_DIR) + "/tools/sign-release";
  auto key = (dir / "release.pem").string();
  ASSERT_EQ(testing::RunProcess({tool, "new-key", key}, dir.path()).exit_code, 0);
  auto pub = testing::RunProcess({tool, "public-key", key}, dir.path());
  ASSERT_EQ(pub.exit_code, 0);
  std::string hex = pub.out.substr(0, pub.out.find('\n'));
  testing::WriteFile(dir / "Tallyglass", "release bytes");
  ASSERT_EQ(testing::RunProcess({tool, "sign", key, (dir / "Tallyglass").string()}, dir.path())
                .exit_code,
            0);
  auto sig = testing::ReadFile(dir / "Tallyglass.sig");
  EXPECT_TRUE(VerifyReleaseSignature("release bytes", sig, hex));
  EXPECT_FALSE(VerifyReleaseSignature("other bytes", sig, hex));
  // The tool never overwrites a key.
  EXPECT_NE(testing::RunProcess({tool, "new-key", key}, dir.path()).exit_code, 0);
}

}  // namespace
}  // namespace tallyglass::util
