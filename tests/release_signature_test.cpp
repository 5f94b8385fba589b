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

constexpr const char* kArtefact = "Tallyglass-linux-x86_64";

TEST(ReleaseManifest, NamesTheArtefactTheVersionAndTheFilesHash) {
  // SHA-256 of "abc", the standard's own test vector.
  EXPECT_EQ(ReleaseManifest(kArtefact, "v0.5.5", "abc"),
            "artefact Tallyglass-linux-x86_64\n"
            "version v0.5.5\n"
            "sha256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
}

// A signature is good only for the release it was made for: the maker's key, over a manifest
// that names this program's artefact, the version asked for and the hash of these very bytes.
TEST(ReleaseSignature, AcceptsOnlyTheMakersManifestForThisArtefactVersionAndBytes) {
  KeyPair maker, other;
  const std::string file = "\177ELF the new program";
  const std::string earlier = "\177ELF the program before";
  const std::string manifest = ReleaseManifest(kArtefact, "v0.5.5", file);
  const std::string refused = "; the update was refused";
  struct Case {
    const char* what;
    std::string file, manifest, signature, key;
    std::string error;  // empty: accepted
  } cases[] = {
      {"good", file, manifest, maker.Sign(manifest), maker.PublicHex(), ""},
      {"an earlier release's manifest", earlier, ReleaseManifest(kArtefact, "v0.5.4", earlier),
       maker.Sign(ReleaseManifest(kArtefact, "v0.5.4", earlier)), maker.PublicHex(),
       "the signed release is another version" + refused},
      {"another platform's manifest", file, ReleaseManifest("Tallyglass.exe", "v0.5.5", file),
       maker.Sign(ReleaseManifest("Tallyglass.exe", "v0.5.5", file)), maker.PublicHex(),
       "the signed release is for another platform" + refused},
      {"bytes the manifest does not describe", file + "!", manifest, maker.Sign(manifest),
       maker.PublicHex(), "the download does not match the signed release's checksum" + refused},
      {"an earlier release's bytes under this manifest", earlier, manifest, maker.Sign(manifest),
       maker.PublicHex(), "the download does not match the signed release's checksum" + refused},
      {"manifest altered after signing", file, ReleaseManifest(kArtefact, "v0.5.6", file),
       maker.Sign(manifest), maker.PublicHex(),
       "the release signature does not match the download" + refused},
      {"signed with another key", file, manifest, other.Sign(manifest), maker.PublicHex(),
       "the release signature does not match the download" + refused},
      {"a signature over the bytes alone", file, manifest, maker.Sign(file), maker.PublicHex(),
       "the release signature does not match the download" + refused},
      {"signed but not a manifest", file, "version v0.5.5\n", maker.Sign("version v0.5.5\n"),
       maker.PublicHex(), "the release manifest is malformed" + refused},
      {"signed manifest with a line too many", file, manifest + "note x\n",
       maker.Sign(manifest + "note x\n"), maker.PublicHex(),
       "the release manifest is malformed" + refused},
      {"truncated signature", file, manifest, maker.Sign(manifest).substr(0, 63), maker.PublicHex(),
       "the release signature is malformed"},
      {"no key", file, manifest, maker.Sign(manifest), "",
       "no release signing key is configured, so updates cannot be verified"},
      {"bad key", file, manifest, maker.Sign(manifest), "zz" + maker.PublicHex().substr(2),
       "the configured release signing key is not 64 hexadecimal digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = VerifyRelease({c.file, c.manifest, c.signature}, kArtefact, "v0.5.5", c.key);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().text;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, c.error);
    }
  }
}

TEST(ReleaseSignature, SigningToolWritesManifestsWeAccept) {
  testing::TempDir dir;
  const std::string tool = std::string(TALLYGLASS_SOURCE_DIR) + "/tools/sign-release";
  auto key = (dir / "release.pem").string();
  ASSERT_EQ(testing::RunProcess({tool, "new-key", key}, dir.path()).exit_code, 0);
  auto pub = testing::RunProcess({tool, "public-key", key}, dir.path());
  ASSERT_EQ(pub.exit_code, 0);
  std::string hex = pub.out.substr(0, pub.out.find('\n'));
  auto file = dir / kArtefact;
  testing::WriteFile(file, "release bytes");
  auto signed_ = testing::RunProcess({tool, "sign", key, file.string(), "v0.5.5"}, dir.path());
  ASSERT_EQ(signed_.exit_code, 0) << signed_.out;

  auto manifest = testing::ReadFile(dir / (std::string(kArtefact) + ".manifest"));
  auto sig = testing::ReadFile(dir / (std::string(kArtefact) + ".manifest.sig"));
  EXPECT_EQ(manifest, ReleaseManifest(kArtefact, "v0.5.5", "release bytes"));
  EXPECT_TRUE(VerifyRelease({"release bytes", manifest, sig}, kArtefact, "v0.5.5", hex));
  EXPECT_FALSE(VerifyRelease({"release bytes", manifest, sig}, kArtefact, "v0.5.6", hex));

  // A version the manifest cannot hold, a missing version, and never overwriting a key.
  EXPECT_NE(
      testing::RunProcess({tool, "sign", key, file.string(), "v1\nsha256 0"}, dir.path()).exit_code,
      0);
  EXPECT_NE(testing::RunProcess({tool, "sign", key, file.string()}, dir.path()).exit_code, 0);
  EXPECT_NE(testing::RunProcess({tool, "new-key", key}, dir.path()).exit_code, 0);
}

}  // namespace
}  // namespace tallyglass::util
