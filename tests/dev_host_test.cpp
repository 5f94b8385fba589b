// The dev host as scripts use it: the real executable in a fresh folder, real HTTP on 127.0.0.1.
#include <httplib.h>
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

using testing::ChildProcess;
using testing::TempDir;
using namespace std::chrono_literals;

class DevHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<ChildProcess>(std::vector<std::string>{TALLYGLASS_DEVHOST_BINARY},
                                           dir_.path());
    auto line = host_->WaitForLine("listening on ", 60s);
    ASSERT_TRUE(line.has_value()) << host_->output();
    const std::string prefix = "listening on http://127.0.0.1:";
    ASSERT_TRUE(line->starts_with(prefix)) << *line;
    size_t slash = line->find("/?token=", prefix.size());
    ASSERT_NE(slash, std::string::npos) << *line;
    port_ = std::stoi(line->substr(prefix.size(), slash - prefix.size()));
    token_ = line->substr(slash + 8);
    ASSERT_GE(token_.size(), 32u) << "a token too short to be unguessable";
  }

  httplib::Result Call(const std::string& body, const httplib::Headers& headers) {
    httplib::Client client("127.0.0.1", port_);
    return client.Post("/call", headers, body, "application/json");
  }

  TempDir dir_;
  std::unique_ptr<ChildProcess> host_;
  int port_ = 0;
  std::string token_;
};

TEST_F(DevHostTest, CallsNeedTheTokenAndAnswerResultOrError) {
  const httplib::Headers with_token = {{"X-Tallyglass-Token", token_}};
  struct Case {
    std::string body;
    httplib::Headers headers;
    int status;
    nlohmann::json result;
    nlohmann::json error;  // prefix, or null
  };
  const std::vector<Case> cases = {
      {R"({"name":"handler.App.GetVersion","args":[]})", with_token, 200, "v0.5.4", nullptr},
      {R"({"name":"handler.App.SetSetting","args":["lang","ja"]})", with_token, 200, nullptr,
       nullptr},
      {R"({"name":"handler.App.GetSetting","args":["lang"]})", with_token, 200, "ja", nullptr},
      {R"({"name":"handler.App.GetUserList","args":[]})", with_token, 200, nullptr, nullptr},
      {R"({"name":"handler.App.GetSetting","args":[1]})", with_token, 200, nullptr,
       "error parsing arguments: "},
      {R"({"name":"handler.App.Nothing","args":[]})", with_token, 200, nullptr,
       "unknown method: handler.App.Nothing"},
      {R"({"name":"handler.App.GetVersion","args":[]})", {}, 403, nullptr, nullptr},
      {R"({"name":"handler.App.GetVersion","args":[]})",
       {{"X-Tallyglass-Token", token_ + "0"}},
       403,
       nullptr,
       nullptr},
      {R"({"name":"handler.App.GetVersion","args":[]})",
       {{"X-Tallyglass-Token", ""}},
       403,
       nullptr,
       nullptr},
      {"not json", with_token, 400, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto res = Call(c.body, c.headers);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    if (c.status != 200) continue;
    auto reply = nlohmann::json::parse(res->body);
    EXPECT_EQ(reply["result"], c.result);
    if (c.error.is_null()) {
      EXPECT_TRUE(reply["error"].is_null()) << reply;
    } else {
      EXPECT_TRUE(reply["error"].get<std::string>().starts_with(c.error.get<std::string>()))
          << reply;
    }
  }
  // The calls ran against the database in the working directory, like the program's.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Tallyglass.db"));
}

TEST_F(DevHostTest, ServesThePageWithItsRuntimeAndEndsOnSignal) {
  httplib::Client client("127.0.0.1", port_);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<script src=\"/__tallyglass/devhost.js\"></script>"),
            std::string::npos);
  // The token reaches the page only through the address it was opened with.
  EXPECT_EQ(page->body.find(token_), std::string::npos);
  auto runtime = client.Get("/__tallyglass/devhost.js");
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->status, 200);
  EXPECT_EQ(runtime->body.find(token_), std::string::npos);
  EXPECT_EQ(client.Get("/nothing/here.js")->status, 404);
  EXPECT_EQ(client.Get("/call")->status, 403);
  EXPECT_EQ(client.Get("/call", {{"X-Tallyglass-Token", token_}})->status, 405);
  EXPECT_EQ(client.Put("/", "x", "text/plain")->status, 405);

  EXPECT_EQ(host_->Stop(SIGTERM, 30s), std::optional<int>(0));
}

TEST_F(DevHostTest, InterruptEndsItWithStatusZero) {
  EXPECT_EQ(host_->Stop(SIGINT, 30s), std::optional<int>(0));
}

}  // namespace
}  // namespace tallyglass
