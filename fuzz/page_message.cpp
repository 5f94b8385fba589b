// JSON from the page: the web view's messages, the dev host's call bodies, and the argument lists
// the bound methods decode. Input: one JSON text, given to all three in turn; a call found in it
// goes through a registry of methods with the parameter types the program's methods take, and
// its reply is encoded as the page gets it.
//
// Beyond not crashing: every reply is valid JSON that echoes the call's id, a decoded message or
// body nests no deeper than the limit, and an argument error never reaches a method.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "handler/json_codec.h"
#include "handler/registry.h"
#include "shell/call_bridge.h"
#include "shell/dev_server.h"

namespace {

using namespace tallyglass;
using handler::Json;

// Set by every method that runs; an argument error must leave it unset.
bool g_ran = false;

const handler::Registry& Methods() {
  static const handler::Registry* registry = [] {
    auto* r = new handler::Registry();
    r->Bind(
        "handler.App.GetSetting", +[](std::string key) -> Result<std::string> {
          g_ran = true;
          if (key.empty()) return Fail("no such setting");
          return key;
        });
    r->Bind(
        "handler.App.SetSetting", +[](std::string key, std::string value) -> Result<void> {
          g_ran = true;
          if (key == value) return Fail("refused");
          return {};
        });
    r->Bind(
        "handler.App.GetPoolInfo",
        +[](std::int64_t user, std::int64_t pool) -> Result<std::vector<std::int64_t>> {
          g_ran = true;
          if (user < 0) return Fail("no such user");
          return std::vector<std::int64_t>{user, pool};
        });
    r->Bind(
        "handler.App.GetVersion", +[]() -> std::string {
          g_ran = true;
          return "v0.0.0";
        });
    r->Bind(
        "handler.App.UpdateTo", +[](std::string version) -> Result<void> {
          g_ran = true;
          return Fail("updates are not available here: " + version);
        });
    r->Bind(
        "Probe.Unsigned", +[](std::uint64_t n) -> std::uint64_t {
          g_ran = true;
          return n;
        });
    return r;
  }();
  return *registry;
}

// Depth of a parsed value, counted without recursion.
int Depth(const Json& root) {
  int deepest = 0;
  std::vector<std::pair<const Json*, int>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [v, d] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const auto& child : *v) todo.emplace_back(&child, d + 1);
  }
  return deepest;
}

handler::Reply CallChecked(const std::string& name, const Json& args) {
  g_ran = false;
  handler::Reply reply = Methods().Call(name, args);
  if (reply.error && reply.error->starts_with(handler::kArgumentErrorPrefix)) {
    FUZZ_CHECK(!g_ran && reply.error_id == "arguments");
  }
  // Every failure says what failed; a success says nothing of the kind.
  FUZZ_CHECK(reply.error.has_value() == !reply.error_id.empty());
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // The web view's message and its reply.
  if (auto m = shell::ParsePageMessage(text); m && m->is_call) {
    FUZZ_CHECK(Depth(m->id) < handler::kMaxJsonDepth && Depth(m->args) < handler::kMaxJsonDepth);
    handler::Reply reply = CallChecked(m->name, m->args);
    std::string encoded = shell::EncodeCallReply(m->id, reply);
    Json back = Json::parse(encoded, nullptr, /*allow_exceptions=*/false);
    FUZZ_CHECK(back.is_object() && back.contains("id") && back.contains("result") &&
               back.contains("error"));
    FUZZ_CHECK(back["error"].is_null() != reply.error.has_value());
    FUZZ_CHECK(back.contains("errorId") == reply.error.has_value());
  }

  // The dev host's call body.
  if (auto c = shell::ParseCallBody(text)) {
    FUZZ_CHECK(Depth(c->args) < handler::kMaxJsonDepth);
    handler::Reply reply = CallChecked(c->name, c->args);
    Json answer = handler::ReplyJson(reply);
    FUZZ_CHECK(answer.contains("errorId") == reply.error.has_value());
    (void)answer.dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  // The text as an argument list.
  g_ran = false;
  handler::Reply reply = Methods().Call("handler.App.SetSetting", text);
  if (reply.error && reply.error->starts_with(handler::kArgumentErrorPrefix)) FUZZ_CHECK(!g_ran);
  return 0;
}
