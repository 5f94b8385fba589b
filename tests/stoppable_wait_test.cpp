// The wait between a synchronisation's retries: a stop ends it however long it had to go, and a
// wait nobody stops answers that it waited.
#include "util/stoppable_wait.h"

#include <chrono>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

namespace tallyglass::util {
namespace {

using namespace std::chrono_literals;

TEST(StoppableWait, AStopEndsItAndAnUnstoppedOneWaitsItsTime) {
  {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(WaitUnlessStopped(std::chrono::hours(1), stop.get_token()))
        << "a stop asked for before the wait began";
  }
  {
    // Asked for while it waits: an hour's wait that did not end would hold the test up for ever.
    std::stop_source stop;
    std::jthread stopper([&] {
      std::this_thread::sleep_for(20ms);
      stop.request_stop();
    });
    EXPECT_FALSE(WaitUnlessStopped(std::chrono::hours(1), stop.get_token()));
  }
  {
    std::stop_source stop;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUnlessStopped(30ms, stop.get_token()));
    EXPECT_GE(std::chrono::steady_clock::now() - began, 30ms) << "it waited its whole time";
  }
  // A token no source can stop (a default one) is an ordinary wait.
  EXPECT_TRUE(WaitUnlessStopped(1ms, std::stop_token{}));
}

}  // namespace
}  // namespace tallyglass::util
