#include "service/acquisition/progress_throttle.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tallyglass::service {
namespace {

using namespace std::chrono_literals;

// What reaches the front end, one line per report, safe from the throttle's thread.
class Received {
 public:
  SyncProgress progress() {
    return SyncProgress{
        .page =
            [this](const SyncPageProgress& p) {
              add("page " + p.Server + " " + std::to_string(p.PoolType) + " " +
                  std::to_string(p.Page));
            },
        .stored =
            [this](const SyncStoredProgress& s) {
              add("stored " + s.Server + " " + std::to_string(s.PoolType));
            },
        .retry =
            [this](const SyncRetryProgress& r) {
              add("retry " + r.Server + " " + std::to_string(r.PoolType) + " " +
                  std::to_string(r.Page));
            },
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Waits (generously) until line has come.
  bool WaitFor(const std::string& line) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 30s, [&] { return std::ranges::count(lines_, line) > 0; });
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

SyncPageProgress Page(const char* server, std::int64_t type, int page) {
  return SyncPageProgress{server, type, page, page * 10};
}

// With an interval longer than the test, only the rules about what must not be lost let held
// reports through.
TEST(ProgressThrottle, PassesTheFirstHoldsTheRestAndNeverLosesAPoolTypesLastReport) {
  Received got;
  {
    ProgressThrottle throttle(got.progress(), 1h);
    const SyncProgress& p = throttle.progress();
    p.page(Page("cn", 1, 1));  // the first passes at once
    p.page(Page("cn", 1, 2));
    p.page(Page("cn", 1, 3));                   // held, replacing page 2
    p.page(Page("cn", 3, 1));                   // another pool type: page 3 of type 1 goes first
    p.stored(SyncStoredProgress{"cn", 1, 30});  // rare: passes at once, after what is held
    p.page(Page("cn", 3, 2));
    p.retry(SyncRetryProgress{"cn", 3, 3, 1, 1s});
    p.page(Page("cn", 3, 3));
    p.page(Page("us", 3, 1));  // another server
    p.page(Page("us", 3, 2));  // held until the end
    EXPECT_EQ(got.lines(), (std::vector<std::string>{
                               "page cn 1 1",
                               "page cn 1 3",
                               "page cn 3 1",
                               "stored cn 1",
                               "page cn 3 2",
                               "retry cn 3 3",
                               "page cn 3 3",
                           }));
  }
  EXPECT_EQ(got.lines().back(), "page us 3 2");
  EXPECT_EQ(got.lines().size(), 8u);
}

// A held report goes out by itself once the interval is over, even when nothing follows it: the
// last page before a long wait still shows.
TEST(ProgressThrottle, AHeldReportGoesOutWhenTheIntervalIsOver) {
  Received got;
  ProgressThrottle throttle(got.progress(), 20ms);
  throttle.progress().page(Page("cn", 1, 1));
  throttle.progress().page(Page("cn", 1, 2));
  throttle.progress().page(Page("cn", 1, 3));
  ASSERT_TRUE(got.WaitFor("page cn 1 3"));
  EXPECT_EQ(got.lines().front(), "page cn 1 1");
}

TEST(ProgressThrottle, OnlyTheReportsTheTargetWantsArePassedOn) {
  int stored = 0;
  SyncProgress onlyStored;
  onlyStored.stored = [&](const SyncStoredProgress&) { ++stored; };
  ProgressThrottle throttle(onlyStored, 1h);
  EXPECT_FALSE(throttle.progress().page);
  EXPECT_FALSE(throttle.progress().retry);
  throttle.progress().stored(SyncStoredProgress{"cn", 1, 3});
  EXPECT_EQ(stored, 1);
}

}  // namespace
}  // namespace tallyglass::service
