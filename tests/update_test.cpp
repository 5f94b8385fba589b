#include <httplib.h>
#include <sodium.h>

#include <thread>

#include <gtest/gtest.h>

#include "request/latest_version.h"
#include "support/forward_proxy.h"
#include "support/run_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/release_signature.h"

namespace tallyglass {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// An HTTP server on 127.0.0.1 running on its own thread for the life of the object.
class LocalServer {
 public:
  LocalServer() {
    // Stopping waits for idle kept-alive connections to time out; keep that short.
    server_.set_keep_alive_timeout(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    server_.stop();
    thread_.join();
  }
  httplib::Server& operator*() { return server_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

request::UpdateConfig ConfigFor(const LocalServer& server) {
  return request::UpdateConfig{server.Url(), server.Url(), "Tallyglass-test", ""};
}

TEST(LatestVersion, BodyVerbatimOrStatusText) {
  LocalServer server;
  std::string answer;
  int status = 200;
  (*server).Get("/Tallyglass/version", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(answer, "text/plain");
  });
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string want;
  } cases[] = {
      {200, "v0.5.5\n", true, "v0.5.5\n"},  // no trimming
      {200, " v0.5.4 ", true, " v0.5.4 "},
      {404, "no such thing", false, "404 Not Found"},
      {500, "", false, "500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    status = c.status;
    answer = c.body;
    auto r = request::GetLatestVersion(ConfigFor(server));
    ASSERT_EQ(r.has_value(), c.ok) << c.status;
    EXPECT_EQ(c.ok ? *r : r.error().text, c.want);
  }

  auto closed = request::GetLatestVersion({"http://127.0.0.1:1", "", "", ""});
  ASSERT_FALSE(closed);
  EXPECT_FALSE(closed.error().text.empty());
}

TEST(LatestVersion, RedirectsAreFollowedToHttpOnly) {
  LocalServer server;
  std::string location;
  (*server).Get("/Tallyglass/version", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(location, 302);
  });
  (*server).Get("/elsewhere/version", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("v0.5.5", "text/plain");
  });
  location = server.Url() + "/elsewhere/version";
  auto moved = request::GetLatestVersion(ConfigFor(server));
  ASSERT_TRUE(moved) << moved.error().text;
  EXPECT_EQ(*moved, "v0.5.5");

  for (const auto& nowhere :
       {server.Url() + "/Tallyglass/version", std::string("file:///etc/hostname")}) {
    SCOPED_TRACE(nowhere);
    location = nowhere;  // a loop, and a local file
    auto refused = request::GetLatestVersion(ConfigFor(server));
    EXPECT_FALSE(refused);
  }
}

TEST(LatestVersion, FollowsTheSystemProxyWhileTheDownloadDoesNot) {
  LocalServer server;
  (*server).Get(R"(/Tallyglass/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("v0.5.5", "text/plain");
  });
  testing::ForwardProxy proxy;
  platform::FixedProxySource system_proxy(
      {{"ProxyEnable", platform::RegistryValue::Number(1)},
       {"ProxyServer", platform::RegistryValue::Text(proxy.HostPort())}});
  request::ClientOptions options;
  options.proxy_source = &system_proxy;
  auto config = ConfigFor(server);

  auto latest = request::GetLatestVersion(config, options);
  ASSERT_TRUE(latest) << latest.error().text;
  EXPECT_EQ(*latest, "v0.5.5");
  EXPECT_EQ(proxy.Targets(),
            std::vector<std::string>{config.version_base_url + "/Tallyglass/version"});

  // The download never asks the system setting; with no proxy variables it connects directly.
  testing::ScopedEnv no_proxy_variables;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    no_proxy_variables.Unset(name);
  }
  auto release = request::DownloadRelease(config, "v0.5.5");
  ASSERT_TRUE(release) << release.error().text;
  EXPECT_EQ(proxy.Targets().size(), 1u);
}

TEST(ReleaseUrl, VersionIsOnePathSegment) {
  request::UpdateConfig config{"", "https://dl.example", "Tallyglass-linux-x86_64", ""};
  struct Case {
    const char* version;
    const char* url;
  } cases[] = {
      {"v0.5.5", "https://dl.example/Tallyglass/v0.5.5/Tallyglass-linux-x86_64"},
      {"../../etc", "https://dl.example/Tallyglass/..%2F..%2Fetc/Tallyglass-linux-x86_64"},
      {"a b?c#d%", "https://dl.example/Tallyglass/a%20b%3Fc%23d%25/Tallyglass-linux-x86_64"},
      {"v1+rc:1@x", "https://dl.example/Tallyglass/v1+rc:1@x/Tallyglass-linux-x86_64"},
  };
  for (const auto& c : cases) EXPECT_EQ(request::ReleaseUrl(config, c.version), c.url);
}

// In a build for people the key that decides what the program installs is the built-in one;
// whoever can set the environment cannot swap in their own. The addresses stay overridable.
TEST(UpdateConfig, ReleaseKeyComesFromTheBuildOutsideTestBuilds) {
  TempDir dir;
  for (const char* key : {"", "2222222222222222222222222222222222222222222222222222222222222222"}) {
    SCOPED_TRACE(key);
    auto run = testing::RunProcess({TALLYGLASS_RELEASE_KEY_PROBE}, dir.path(),
                                   {{"TALLYGLASS_RELEASE_PUBLIC_KEY", key}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, TALLYGLASS_RELEASE_KEY_PROBE_KEY);
  }
}

// A release host serving one version of a "program" (a shell script that leaves a marker in its
// working directory, so a test can see that it was started) with its signed manifest.
class UpdateTest : public ::testing::Test {
 protected:
  struct Published {
    std::string file, manifest, signature;  // empty manifest or signature: not published
  };

  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk_, sk_);
    release_ = "#!/bin/sh\necho \"started in $PWD with $TALLYGLASS_PROBE_ENV\" > restarted\n";
    served_ = Publish(kArtefact, "v0.5.5", release_);
    (*server_).Get(R"(/Tallyglass/([^/]+)/([^/]+))",
                   [this](const httplib::Request& req, httplib::Response& res) {
                     std::string version = req.matches[1], file = req.matches[2];
                     seen_.push_back(req.path);
                     if (version == "v0.5.6") {  // handed out from another place
                       res.set_redirect("/Tallyglass/v0.5.5/" + file, 302);
                       return;
                     }
                     const std::string* body = nullptr;
                     if (version == "v0.5.5" && file == kArtefact) body = &served_.file;
                     if (version == "v0.5.5" && file == kArtefact + ".manifest")
                       body = &served_.manifest;
                     if (version == "v0.5.5" && file == kArtefact + ".manifest.sig")
                       body = &served_.signature;
                     if (!body || body->empty()) {
                       res.status = 404;
                       return;
                     }
                     res.set_content(*body, "application/octet-stream");
                   });
    // The "running program": a copy of the probe in a folder of its own.
    target_ = dir_ / "tallyglass";
    std::filesystem::copy_file(TALLYGLASS_UPDATE_PROBE, target_);
    original_ = ReadFile(target_);
  }

  std::string Sign(const std::string& data) {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk_);
    return sig;
  }

  // A release as the maker publishes it: the file, its manifest and the signature over that.
  Published Publish(const std::string& artefact, const std::string& version,
                    const std::string& file) {
    auto manifest = util::ReleaseManifest(artefact, version, file);
    return {file, manifest, Sign(manifest)};
  }

  std::string PublicHex() {
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, pk_, sizeof pk_);
    return hex;
  }

  testing::ProcessResult Update(const std::string& version, std::optional<std::string> key = {}) {
    return testing::RunProcess({target_.string(), version}, dir_.path(),
                               {{"TALLYGLASS_DOWNLOAD_BASE_URL", server_.Url()},
                                {"TALLYGLASS_RELEASE_PUBLIC_KEY", key ? *key : PublicHex()},
                                {"TALLYGLASS_PROBE_ENV", "same environment"}});
  }

  // The folder holds the running program as it was and nothing else of the update's.
  void ExpectUntouched() {
    EXPECT_EQ(ReadFile(target_), original_);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "restarted"));
  }

  // This platform's artefact, as the program under test names it.
  const std::string kArtefact = "Tallyglass-linux-" + std::string(TALLYGLASS_TEST_ARCH);
  unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk_[crypto_sign_SECRETKEYBYTES];
  std::string release_, original_;
  Published served_;  // what the host hands out as v0.5.5
  std::vector<std::string> seen_;
  LocalServer server_;
  TempDir dir_;
  std::filesystem::path target_;
};

TEST_F(UpdateTest, GoodReleaseReplacesTheProgramAndStartsIt) {
  WriteFile(dir_ / ".tallyglass.old", "left by the previous update");
  auto run = Update("v0.5.5");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadFile(target_), release_);
  testing::WaitForFile(dir_ / "restarted");
  EXPECT_EQ(ReadFile(dir_ / "restarted"),
            "started in " + dir_.path().string() + " with same environment\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".tallyglass.old"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".tallyglass.new"));
  const std::string base = "/Tallyglass/v0.5.5/" + kArtefact;
  EXPECT_EQ(seen_, (std::vector<std::string>{base, base + ".manifest", base + ".manifest.sig"}));
}

TEST_F(UpdateTest, AReleaseHandedOutFromElsewhereIsFollowedWhenItIsTheOneAskedFor) {
  auto run = Update("v0.5.6");
  EXPECT_EQ(run.exit_code, 3) << run.out;  // the manifest names v0.5.5, not the v0.5.6 asked for
  EXPECT_EQ(run.out, "the signed release is another version; the update was refused");
  served_ = Publish(kArtefact, "v0.5.6", release_);
  run = Update("v0.5.6");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadFile(target_), release_);
}

TEST_F(UpdateTest, RefusedOrFailedUpdatesLeaveTheProgramAsItWas) {
  const std::string earlier =
      "#!/bin/sh\necho \"an earlier release with a known hole\" > restarted\n";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string version;
    std::optional<std::string> key;
    std::string error;
  } cases[] = {
      {"unknown version", [] {}, "v9.9.9", {}, "404 Not Found"},
      // Genuine, signed releases that are not the one asked for: replaying them must not work.
      {"an earlier release served as this one",
       [&] { served_ = Publish(kArtefact, "v0.5.3", earlier); },
       "v0.5.5",
       {},
       "the signed release is another version; the update was refused"},
      {"another platform's release served as this one",
       [&] { served_ = Publish("Tallyglass.exe", "v0.5.5", "MZ the Windows build"); },
       "v0.5.5",
       {},
       "the signed release is for another platform; the update was refused"},
      {"this release's manifest over an earlier release's bytes",
       [&] { served_.file = earlier; },
       "v0.5.5",
       {},
       "the download does not match the signed release's checksum; the update was refused"},
      {"bad signature",
       [&] { served_.signature = Sign("something else"); },
       "v0.5.5",
       {},
       "the release signature does not match the download; the update was refused"},
      {"missing manifest",
       [&] { served_.manifest.clear(); },
       "v0.5.5",
       {},
       "the release has no manifest (404 Not Found); the update was refused"},
      {"missing signature",
       [&] { served_.signature.clear(); },
       "v0.5.5",
       {},
       "the release has no signature (404 Not Found); the update was refused"},
      {"no key configured", [] {}, "v0.5.5", std::string(),
       "no release signing key is configured, so updates cannot be verified"},
      {"new file cannot be written",
       [&] { std::filesystem::create_directory(dir_ / ".tallyglass.new"); },
       "v0.5.5",
       {},
       "Is a directory"},
      {"target cannot be renamed",
       [&] { WriteFile(dir_ / ".tallyglass.old" / "blocker", "x"); },
       "v0.5.5",
       {},
       "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    served_ = Publish(kArtefact, "v0.5.5", release_);
    c.arrange();
    auto run = Update(c.version, c.key);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, c.error);
    ExpectUntouched();
    std::filesystem::remove_all(dir_ / ".tallyglass.new");
    std::filesystem::remove_all(dir_ / ".tallyglass.old");
  }
}

}  // namespace
}  // namespace tallyglass
