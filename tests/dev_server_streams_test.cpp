// The page server's count of open event streams, which decides when the program that serves a
// browser ends: a page that goes away is noticed at the next check of its stream, so a program
// that checks often (the app window's) notices a closed window within about that interval.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/dev_server.h"
#include "shell/embedded.h"

namespace tallyglass::shell {
namespace {

using namespace std::chrono_literals;

class StreamCount {
 public:
  void Changed(std::size_t open) {
    std::lock_guard lock(mu_);
    seen_.push_back(open);
    changed_.notify_all();
  }
  // Waits for the count to reach open; whether it did within timeout.
  bool WaitFor(std::size_t open, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return !seen_.empty() && seen_.back() == open; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::size_t> seen_;
};

TEST(DevServerStreams, APageThatWentAwayIsNoticedAtTheNextCheck) {
  handler::Registry registry;
  const AssetServer assets(EmbeddedSite(), EmbeddedRuntime(), {"common.js", "devhost.js"});
  auto server = DevServer::Bind(registry, assets, "token-for-streams", 0);
  ASSERT_TRUE(server) << server.error().text;
  StreamCount count;
  (*server)->SetStreamsHandler([&](std::size_t open) { count.Changed(open); });
  (*server)->SetStreamCheckInterval(200ms);
  auto serving = std::async(std::launch::async, [&] { (*server)->Run(); });

  std::atomic<bool> hold{true};
  std::thread page([&] {
    httplib::Client client("127.0.0.1", (*server)->port());
    client.Get("/events?token=token-for-streams", [&](const char*, size_t) { return hold.load(); });
  });
  ASSERT_TRUE(count.WaitFor(1, 10s));
  // Held open across many checks: still one.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(count.WaitFor(1, 0ms));
  hold = false;
  const auto left = std::chrono::steady_clock::now();
  // At the first check it writes into a closed connection; well before the 15 s of the default.
  ASSERT_TRUE(count.WaitFor(0, 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - left, 5s);
  page.join();
  (*server)->Stop();
  serving.get();
}

}  // namespace
}  // namespace tallyglass::shell
