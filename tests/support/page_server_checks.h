// What a server of the page (the dev host, the Windows program) must refuse, for any page the
// player visits can send requests to 127.0.0.1: another Host (DNS rebinding), another Origin on
// the backend's routes, and a missing or wrong token. Checked against the running server.
#pragma once

#include <httplib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyglass::testing {

inline void ExpectOnlyItsOwnPageGetsIn(int port, const std::string& token) {
  const std::string own = "127.0.0.1:" + std::to_string(port);
  const std::string named = "localhost:" + std::to_string(port);
  const std::string call = R"({"name":"handler.App.GetVersion","args":[]})";
  struct Case {
    std::string what, method, path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"the page by address", "GET", "/", {{"Host", own}}, 200},
      {"the page by name", "GET", "/", {{"Host", named}}, 200},
      {"the name in capitals", "GET", "/", {{"Host", "LocalHost:" + std::to_string(port)}}, 200},
      {"a rebound outside name", "GET", "/", {{"Host", "evil.example"}}, 403},
      {"a rebound name with the port",
       "GET",
       "/",
       {{"Host", "evil.example:" + std::to_string(port)}},
       403},
      {"another port", "GET", "/", {{"Host", "127.0.0.1:" + std::to_string(port + 1)}}, 403},
      {"a name that starts like ours",
       "GET",
       "/",
       {{"Host", "localhost.evil.example:" + std::to_string(port)}},
       403},
      {"a call from its own page",
       "POST",
       "/call",
       {{"Host", own}, {"Origin", "http://" + own}, {"X-Tallyglass-Token", token}},
       200},
      {"a call from its own page by name",
       "POST",
       "/call",
       {{"Host", named}, {"Origin", "http://" + named}, {"X-Tallyglass-Token", token}},
       200},
      {"a call from a program (no Origin)",
       "POST",
       "/call",
       {{"Host", own}, {"X-Tallyglass-Token", token}},
       200},
      {"a call from another site",
       "POST",
       "/call",
       {{"Host", own}, {"Origin", "http://evil.example"}, {"X-Tallyglass-Token", token}},
       403},
      {"a call from an opaque origin",
       "POST",
       "/call",
       {{"Host", own}, {"Origin", "null"}, {"X-Tallyglass-Token", token}},
       403},
      {"a call from the other name of this server",
       "POST",
       "/call",
       {{"Host", own}, {"Origin", "http://" + named}, {"X-Tallyglass-Token", token}},
       403},
      {"a call from https on the same port",
       "POST",
       "/call",
       {{"Host", own}, {"Origin", "https://" + own}, {"X-Tallyglass-Token", token}},
       403},
      {"a call through a rebound name",
       "POST",
       "/call",
       {{"Host", "evil.example"}, {"Origin", "http://evil.example"}, {"X-Tallyglass-Token", token}},
       403},
      {"a call without the token",
       "POST",
       "/call",
       {{"Host", own}, {"Origin", "http://" + own}},
       403},
      {"a call with a token one character short",
       "POST",
       "/call",
       {{"Host", own}, {"X-Tallyglass-Token", token.substr(1)}},
       403},
      {"events for another site",
       "GET",
       "/events?token=" + token,
       {{"Host", own}, {"Origin", "http://evil.example"}},
       403},
      {"events without the token", "GET", "/events", {{"Host", own}}, 403},
      {"quit from another site",
       "POST",
       "/quit",
       {{"Host", own}, {"Origin", "http://evil.example"}, {"X-Tallyglass-Token", token}},
       403},
      {"quit without the token", "POST", "/quit", {{"Host", own}}, 403},
      {"quit through a rebound name",
       "POST",
       "/quit",
       {{"Host", "evil.example"}, {"X-Tallyglass-Token", token}},
       403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Client client("127.0.0.1", port);
    auto res = c.method == "GET"
                   ? client.Get(c.path, c.headers)
                   : client.Post(c.path, c.headers,
                                 c.method == "POST" && c.path == "/call" ? call : std::string(),
                                 "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    if (c.status == 403) {
      EXPECT_EQ(res->body.find("v0.5.4"), std::string::npos);
    }
  }
}

}  // namespace tallyglass::testing
