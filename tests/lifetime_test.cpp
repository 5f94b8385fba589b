// When the program that serves the page to a browser ends: the page's Close at once; otherwise
// the idle delay after the last page connection closed, however long pages stayed connected.
#include "shell/lifetime.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tallyglass::shell {
namespace {

using namespace std::chrono_literals;

std::future<Lifetime::End> Waiting(Lifetime& lifetime) {
  return std::async(std::launch::async, [&lifetime] { return lifetime.Wait(); });
}

TEST(Lifetime, CloseEndsItWhilePagesAreConnected) {
  Lifetime lifetime(1h);
  lifetime.StreamsChanged(2);
  auto end = Waiting(lifetime);
  lifetime.Quit();
  EXPECT_EQ(end.get(), Lifetime::End::Quit);
}

TEST(Lifetime, NoPageAtAllEndsItAfterTheDelay) {
  Lifetime lifetime(50ms);
  EXPECT_EQ(Waiting(lifetime).get(), Lifetime::End::Idle);
}

TEST(Lifetime, AnOpenStreamKeepsItRunningPastTheDelayAndItsCloseStartsTheDelay) {
  Lifetime lifetime(200ms);
  lifetime.StreamsChanged(1);
  auto end = Waiting(lifetime);
  // Several delays with a page connected: still running.
  EXPECT_EQ(end.wait_for(700ms), std::future_status::timeout);
  // A reload: the old stream goes, the new one comes within the delay.
  lifetime.StreamsChanged(0);
  std::this_thread::sleep_for(20ms);
  lifetime.StreamsChanged(1);
  EXPECT_EQ(end.wait_for(500ms), std::future_status::timeout);
  auto closed = std::chrono::steady_clock::now();
  lifetime.StreamsChanged(0);
  EXPECT_EQ(end.get(), Lifetime::End::Idle);
  EXPECT_GE(std::chrono::steady_clock::now() - closed, 200ms);
}

}  // namespace
}  // namespace tallyglass::shell
