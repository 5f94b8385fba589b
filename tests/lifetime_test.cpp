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

// The app window's browser has ended: with no page connected the program ends after the short
// grace, not the idle delay; a page that lives on in a browser that took the window over keeps it
// running until that page goes too.
TEST(Lifetime, TheWindowsEndEndsItOnceNoPageIsConnectedForTheGrace) {
  Lifetime lifetime(1h);
  lifetime.StreamsChanged(1);
  lifetime.StreamsChanged(0);
  auto end = Waiting(lifetime);
  auto ended = std::chrono::steady_clock::now();
  lifetime.WindowEnded(100ms);
  EXPECT_EQ(end.get(), Lifetime::End::WindowClosed);
  EXPECT_GE(std::chrono::steady_clock::now() - ended, 100ms);
}

TEST(Lifetime, APageConnectedAfterTheWindowsEndKeepsItUntilThatPageCloses) {
  Lifetime lifetime(1h);
  auto end = Waiting(lifetime);
  // The process started for the window handed it to a browser already running on the profile
  // and ended at once; the page there connects within the grace.
  lifetime.WindowEnded(300ms);
  std::this_thread::sleep_for(50ms);
  lifetime.StreamsChanged(1);
  EXPECT_EQ(end.wait_for(700ms), std::future_status::timeout);
  // A reload in that window within the grace keeps it.
  lifetime.StreamsChanged(0);
  std::this_thread::sleep_for(50ms);
  lifetime.StreamsChanged(1);
  EXPECT_EQ(end.wait_for(500ms), std::future_status::timeout);
  auto closed = std::chrono::steady_clock::now();
  lifetime.StreamsChanged(0);
  EXPECT_EQ(end.get(), Lifetime::End::WindowClosed);
  EXPECT_GE(std::chrono::steady_clock::now() - closed, 300ms);
}

TEST(Lifetime, TheIdleDelayStillEndsItWhenShorterThanTheGrace) {
  Lifetime lifetime(50ms);
  lifetime.WindowEnded(1h);
  EXPECT_EQ(Waiting(lifetime).get(), Lifetime::End::Idle);
}

}  // namespace
}  // namespace tallyglass::shell
