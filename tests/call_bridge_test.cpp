#include "shell/call_bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace tallyglass::shell {
namespace {

using handler::Json;

// Bound methods whose timing the test controls.
class Slowpoke {
 public:
  Result<std::string> Slow(std::string tag) {
    std::unique_lock lock(mu_);
    released_.wait(lock, [&] { return release_; });
    return "slow " + tag;
  }
  Result<std::int64_t> Add(std::int64_t a, std::int64_t b) { return a + b; }
  Result<void> Refuse() { return Fail("error occurred when nothing worked"); }
  Result<void> Unreachable() { return Fail(ErrorId::Fetch, {}, ErrorKind::Network); }
  Result<void> Missing(std::int64_t id) {
    return Fail(ErrorId::ItemData, {{"id", std::to_string(id)}});
  }
  void Release() {
    std::lock_guard lock(mu_);
    release_ = true;
    released_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable released_;
  bool release_ = false;  // guarded by mu_
};

class CallBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_.Bind("test.Slowpoke.Slow", &object_, &Slowpoke::Slow);
    registry_.Bind("test.Slowpoke.Add", &object_, &Slowpoke::Add);
    registry_.Bind("test.Slowpoke.Refuse", &object_, &Slowpoke::Refuse);
    registry_.Bind("test.Slowpoke.Unreachable", &object_, &Slowpoke::Unreachable);
    registry_.Bind("test.Slowpoke.Missing", &object_, &Slowpoke::Missing);
  }

  // A failed test must not leave a call waiting on a fixture that is gone.
  void TearDown() override { object_.Release(); }

  // Sends one page message and returns the future reply, already parsed.
  std::future<Json> Send(const std::string& message) {
    auto promise = std::make_shared<std::promise<Json>>();
    auto parsed = ParsePageMessage(message);
    EXPECT_TRUE(parsed.has_value()) << message;
    DispatchCall(registry_, *parsed,
                 [promise](std::string reply) { promise->set_value(Json::parse(reply)); });
    return promise->get_future();
  }

  Slowpoke object_;
  handler::Registry registry_;
};

TEST_F(CallBridgeTest, RepliesCarryIdResultAndError) {
  struct Case {
    std::string message;
    Json result;
    Json error;  // a string prefix, or null
    Json errorId = nullptr;  // the reply's errorId; null: none in the reply
    Json cause = nullptr;    // the reply's cause; null: none in the reply
  };
  const std::vector<Case> cases = {
      {R"({"id":1,"call":"test.Slowpoke.Add","args":[2,40]})", 42, nullptr},
      // A method's own failure carries its cause; a call that never reached its method, none.
      // Every failure carries its id: a text no layer named is "other".
      {R"({"id":2,"call":"test.Slowpoke.Refuse","args":[]})", nullptr,
       "error occurred when nothing worked", "other", "other"},
      {R"({"id":3,"call":"test.Slowpoke.Add","args":[2]})", nullptr, "error parsing arguments: ",
       "arguments"},
      {R"({"id":4,"call":"test.Slowpoke.Add","args":[2,1.5]})", nullptr,
       "error parsing arguments: ", "arguments"},
      {R"({"id":5,"call":"test.Slowpoke.Add","args":["2",1]})", nullptr,
       "error parsing arguments: ", "arguments"},
      {R"({"id":6,"call":"test.Slowpoke.Add"})", nullptr, "error parsing arguments: ", "arguments"},
      {R"({"id":7,"call":"test.Slowpoke.Nothing","args":[]})", nullptr, "unknown method: ",
       "unknownMethod"},
      {R"({"id":8,"call":"test.Slowpoke.Unreachable","args":[]})", nullptr,
       "Failed to fetch gacha record list", "fetch", "unreachable"},
      {R"({"id":9,"call":"test.Slowpoke.Missing","args":[1027]})", nullptr,
       "error occurred when get item data by id:1027", "itemData", "other"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].message);
    Json reply = Send(cases[i].message).get();
    EXPECT_EQ(reply["id"], static_cast<int>(i + 1));
    EXPECT_EQ(reply["result"], cases[i].result);
    EXPECT_EQ(reply.contains("cause") ? reply["cause"] : Json(nullptr), cases[i].cause);
    EXPECT_EQ(reply.contains("errorId") ? reply["errorId"] : Json(nullptr), cases[i].errorId);
    if (cases[i].error.is_null()) {
      EXPECT_TRUE(reply["error"].is_null());
    } else {
      ASSERT_TRUE(reply["error"].is_string());
      EXPECT_TRUE(reply["error"].get<std::string>().starts_with(cases[i].error.get<std::string>()))
          << reply["error"];
    }
  }
}

// The wire form the page's runtimes read, keys in this order.
TEST_F(CallBridgeTest, AFailedReplyIsItsTextIdAndCause) {
  EXPECT_EQ(Send(R"({"id":1,"call":"test.Slowpoke.Unreachable","args":[]})").get().dump(),
            R"({"id":1,"result":null,"error":"Failed to fetch gacha record list",)"
            R"("errorId":"fetch","cause":"unreachable"})");
  EXPECT_EQ(Send(R"({"id":2,"call":"test.Slowpoke.Add","args":[1,2]})").get().dump(),
            R"({"id":2,"result":3,"error":null})");
}

TEST_F(CallBridgeTest, OverlappingCallsSettleIndependently) {
  auto slow = Send(R"({"id":"s","call":"test.Slowpoke.Slow","args":["one"]})");
  auto fast = Send(R"({"id":"f","call":"test.Slowpoke.Add","args":[1,1]})");
  // The fast call finishes while the slow one is still held.
  ASSERT_EQ(fast.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(fast.get()["result"], 2);
  EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  object_.Release();
  Json reply = slow.get();
  EXPECT_EQ(reply["id"], "s");
  EXPECT_EQ(reply["result"], "slow one");
}

// The program waits for running calls before it ends; a call counts until its reply is out.
TEST_F(CallBridgeTest, TrackerCountsACallUntilItsReplyIsHandedOver) {
  CallTracker calls;
  EXPECT_TRUE(calls.WaitIdle(std::chrono::milliseconds(0)));
  std::promise<std::string> replied;
  auto parsed = ParsePageMessage(R"({"id":1,"call":"test.Slowpoke.Slow","args":["held"]})");
  ASSERT_TRUE(parsed.has_value());
  DispatchCall(
      registry_, *parsed, [&](std::string reply) { replied.set_value(std::move(reply)); }, &calls);
  EXPECT_EQ(calls.running(), 1u);
  EXPECT_FALSE(calls.WaitIdle(std::chrono::milliseconds(100)));

  object_.Release();
  EXPECT_TRUE(calls.WaitIdle(std::chrono::seconds(30)));
  EXPECT_EQ(calls.running(), 0u);
  // Idle means the reply has been handed over already.
  auto reply = replied.get_future();
  ASSERT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  EXPECT_EQ(Json::parse(reply.get())["result"], "slow held");
}

TEST(PageMessage, ParsesCallsAndWindowOperationsAndRefusesTheRest) {
  auto call = ParsePageMessage(R"({"id":9,"call":"handler.App.GetSetting","args":["lang"]})");
  ASSERT_TRUE(call.has_value());
  EXPECT_TRUE(call->is_call);
  EXPECT_EQ(call->name, "handler.App.GetSetting");
  EXPECT_EQ(call->args, Json::array({"lang"}));
  auto window = ParsePageMessage(R"({"window":"isMaximised"})");
  ASSERT_TRUE(window.has_value());
  EXPECT_FALSE(window->is_call);
  EXPECT_EQ(window->window, "isMaximised");
  for (std::string bad : {"", "[]", "42", R"({"call":7})", R"({"window":1})", R"({"id":1})", "{"}) {
    EXPECT_FALSE(ParsePageMessage(bad).has_value()) << bad;
  }
}

// Copying, comparing and printing a JSON value recurse once per level: a message some hundred
// thousand levels deep overflowed the stack of the thread parsing it before it was refused.
TEST(PageMessage, NestingDeeperThanTheLimitIsRefusedBeforeDecoding) {
  auto nested = [](int depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  auto call = [](const std::string& id, const std::string& args) {
    return R"({"id":)" + id + R"(,"call":"handler.App.GetSetting","args":)" + args + "}";
  };
  const std::string refused = "page message nests deeper than 64 levels";
  struct Case {
    std::string what;
    std::string message;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"arguments at the limit", call("1", nested(63)), true},
      {"arguments one past it", call("1", nested(64)), false},
      {"arguments far past it", call("1", nested(200000)), false},
      {"id far past it", call(nested(200000), "[]"), false},
      {"objects count as arrays do", call("1", "[" + std::string(100000, '{') + "]"), false},
      {"brackets in strings do not count", call("1", R"(["[[[[)" + std::string(100, '[') + R"("])"),
       true},
      {"an escaped quote does not end a string",
       call("1", R"(["\"[[[)" + std::string(100, '{') + R"(\\"])"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = ParsePageMessage(c.message);
    EXPECT_EQ(m.has_value(), c.accepted);
    if (!m) {
      EXPECT_EQ(m.error().text, refused);
    }
  }
}

}  // namespace
}  // namespace tallyglass::shell
