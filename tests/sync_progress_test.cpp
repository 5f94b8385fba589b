// A synchronisation's reports, its cancellation and its retries of pages that failed for a
// passing reason.
#include "sync_fixture.h"

namespace tallyglass::service {
namespace {

// Every report of a synchronisation as one line, in the order made.
struct Reports {
  std::vector<std::string> lines;
  // The lines that start with kind ("page", "stored", "retry").
  std::vector<std::string> Of(std::string_view kind) const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.starts_with(kind)) out.push_back(l);
    }
    return out;
  }
  size_t At(const std::string& line) const {
    return static_cast<size_t>(std::ranges::find(lines, line) - lines.begin());
  }
  SyncProgress progress() {
    return SyncProgress{
        .page =
            [this](const SyncPageProgress& p) {
              lines.push_back("page " + p.Server + " " + std::to_string(p.PoolType) + " " +
                              std::to_string(p.Page) + " " + std::to_string(p.Fetched));
            },
        .stored =
            [this](const SyncStoredProgress& s) {
              lines.push_back("stored " + s.Server + " " + std::to_string(s.PoolType) + " " +
                              std::to_string(s.Count));
            },
        .retry =
            [this](const SyncRetryProgress& r) {
              lines.push_back("retry " + r.Server + " " + std::to_string(r.PoolType) + " " +
                              std::to_string(r.Page) + " " + std::to_string(r.Attempt));
            },
    };
  }
};

TEST_F(SyncTest, ProgressReportsEveryPageAndEveryStoredBatchInOrder) {
  service_.SetHistory(1, fake::GeneratePulls(25, 1));
  service_.SetHistory(4, fake::GeneratePulls(7, 4, 1710000000, 4001));
  Reports first;
  ASSERT_TRUE(Sync({}, first.progress()));
  EXPECT_EQ(first.Of("page"), (std::vector<std::string>{
                                  "page cn 1 1 10",
                                  "page cn 1 2 20",
                                  "page cn 1 3 25",
                                  "page cn 3 1 0",
                                  "page cn 4 1 7",
                              }));
  // A batch is stored while the next pool types' pages are fetched, and reported once committed:
  // between two of those pages, or at the end.
  EXPECT_EQ(first.Of("stored"), (std::vector<std::string>{"stored cn 1 25", "stored cn 4 7"}));
  EXPECT_GT(first.At("stored cn 1 25"), first.At("page cn 1 3 25"));
  EXPECT_EQ(first.lines.back(), "stored cn 4 7");
  EXPECT_TRUE(first.Of("retry").empty());

  // Two new pulls: the stop mark is the third entry of the first page.
  service_.AddNewPulls(1, {Pull{1, 5, 1800000001}, Pull{1, 6, 1800000000}});
  Reports second;
  ASSERT_TRUE(Sync({}, second.progress()));
  EXPECT_EQ(second.Of("page"), (std::vector<std::string>{
                                   "page cn 1 1 2",
                                   "page cn 3 1 0",
                                   "page cn 4 1 0",
                               }));
  EXPECT_EQ(second.Of("stored"), (std::vector<std::string>{"stored cn 1 2"}));
  EXPECT_GT(second.At("stored cn 1 2"), second.At("page cn 1 1 2"));
}

// Cancelling at each place a synchronisation can be: waiting for a page that does not come, in
// the wait before a retry, and between two pages. Each answers "Synchronisation cancelled" with
// the pool type before stored, nothing of the one it was fetching, no error logged, and the next
// synchronisation completes the history exactly.
TEST_F(SyncTest, CancelKeepsThePoolTypesStoredAndTheNextSyncCompletes) {
  WriteTypes({3, 1, 4});
  service_.SetHistory(3, fake::GeneratePulls(4, 3));
  service_.SetHistory(1, fake::GeneratePulls(35, 1));
  service_.SetHistory(4, fake::GeneratePulls(12, 4, 1710000000, 4001));
  auto onSecondPageOfType1 = [](FaultKind kind) {
    Fault f;
    f.kind = kind;
    f.pool_type = 1;
    f.page = 2;
    f.stall = std::chrono::seconds(100);  // for Stall: far beyond any test
    f.status = 503;
    f.body = "busy";
    return f;
  };
  struct Case {
    const char* name;
    Fault fault;
    SyncLimits limits;
    // When to cancel: the report that the synchronisation has got there; none: once the
    // stalled request has reached the service.
    std::function<bool(const std::string& report)> cancelAt;
    bool fromOutside;  // from another thread a moment later, else from the report itself
  };
  SyncLimits realLongWaits;
  realLongWaits.retry.first_wait = std::chrono::seconds(100);
  const Case cases[] = {
      {"while a page stalls", onSecondPageOfType1(FaultKind::Stall), limits_, nullptr, true},
      {"while waiting to retry", onSecondPageOfType1(FaultKind::Raw), realLongWaits,
       [](const std::string& r) { return r == "retry cn 1 2 1"; }, true},
      {"between two pages", Fault{}, limits_,
       [](const std::string& r) { return r == "page cn 1 2 20"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM record");
    service_.ClearRequests();
    service_.SetFault(c.fault);
    std::stop_source stop;
    request::ClientOptions options;
    options.stop = stop.get_token();
    Reports reports;
    SyncProgress progress = reports.progress();
    std::atomic<bool> arrived = false;
    auto record = [&](auto callback) {
      return [&, callback](const auto& report) {
        callback(report);
        if (!c.cancelAt || !c.cancelAt(reports.lines.back())) return;
        if (c.fromOutside) {
          arrived = true;
        } else {
          stop.request_stop();
        }
      };
    };
    progress.page = record(progress.page);
    progress.retry = record(progress.retry);

    CapturedLog log;
    Result<SyncResult> r;
    std::thread sync([&] { r = SyncRecords(*db_, info_, options, c.limits, progress); });
    if (c.fromOutside) {
      auto there = [&] { return c.cancelAt ? arrived.load() : RequestsFor(1) >= 2; };
      for (int i = 0; i < 2000 && !there(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Most likely inside the request or the wait by now; either way it must end at once.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stop.request_stop();
    }
    sync.join();
    auto lines = log.Lines();

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, "cancelled");
    EXPECT_EQ(r.error().kind, ErrorKind::Cancelled);
    EXPECT_EQ(Stored(3), Expected(3, service_.History(3)));
    EXPECT_TRUE(Stored(1).empty());
    EXPECT_TRUE(Stored(4).empty());
    EXPECT_EQ(RequestsFor(1), 2u);
    EXPECT_EQ(RequestsFor(4), 0u);
    EXPECT_EQ(reports.Of("stored"), (std::vector<std::string>{"stored cn 3 4"}));
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_NE(line["level"], "error") << line;
    EXPECT_EQ(lines.back()["message"], "Synchronisation cancelled");

    service_.ClearFault();
    auto again = Sync();
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again->DiffList, (std::vector<SyncDiff>{{1, 35}, {4, 12}}));
    for (std::int64_t t : {3, 1, 4}) EXPECT_EQ(Stored(t), Expected(t, service_.History(t)));
  }
}

TEST_F(SyncTest, AStopRequestedBeforehandAsksForNothing) {
  std::stop_source stop;
  stop.request_stop();
  request::ClientOptions options;
  options.stop = stop.get_token();
  auto r = Sync(options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "cancelled");
  EXPECT_TRUE(service_.Requests().empty());
}

// A service or a link that fails each page's first try, for every reason worth a retry: the
// synchronisation asks again after the right wait and stores every pull once.
TEST_F(SyncTest, PagesThatFailOnceForAPassingReasonAreAskedForAgain) {
  WriteTypes({3, 1, 4});
  service_.SetHistory(3, fake::GeneratePulls(4, 3));
  service_.SetHistory(1, fake::GeneratePulls(35, 1));
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    FaultKind kind;
    int status;
    std::string retryAfter;
    milliseconds least, most;  // every wait asked for
  };
  const Case cases[] = {
      {"503 without Retry-After", FaultKind::Raw, 503, "", milliseconds(800), milliseconds(1200)},
      {"503 with Retry-After", FaultKind::Raw, 503, "3", milliseconds(3000), milliseconds(3000)},
      {"429 asking for longer than we wait", FaultKind::Raw, 429, "600", milliseconds(30000),
       milliseconds(30000)},
      {"500", FaultKind::Raw, 500, "", milliseconds(800), milliseconds(1200)},
      {"504 with an HTTP date", FaultKind::Raw, 504, "Wed, 21 Oct 2015 07:28:00 GMT",
       milliseconds(800), milliseconds(1200)},  // long past: no wait named
      {"502 with an HTML page", FaultKind::HtmlPage, 0, "", milliseconds(800), milliseconds(1200)},
      {"a dropped connection", FaultKind::Drop, 0, "", milliseconds(800), milliseconds(1200)},
  };
  const size_t pages = 1 + 4 + 1;  // type 3, type 1 (35 pulls), type 4 (none)
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM record");
    service_.ClearRequests();
    waits_.clear();
    Fault f;
    f.kind = c.kind;
    f.page = 0;
    f.first_try_only = true;
    f.status = c.status;
    f.body = "{\"error\": \"busy\"}";
    f.retry_after = c.retryAfter;
    service_.SetFault(f);
    Reports reports;
    auto r = Sync({}, reports.progress());
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->DiffList, (std::vector<SyncDiff>{{3, 4}, {1, 35}}));
    for (std::int64_t t : {3, 1}) EXPECT_EQ(Stored(t), Expected(t, service_.History(t)));
    EXPECT_EQ(service_.Requests().size(), 2 * pages);
    ASSERT_EQ(waits_.size(), pages);
    for (auto w : waits_) {
      EXPECT_GE(w, c.least);
      EXPECT_LE(w, c.most);
    }
    EXPECT_EQ(std::ranges::count_if(reports.lines, [](const auto& l) { return l.starts_with("retry"); }),
              static_cast<std::ptrdiff_t>(pages));
    EXPECT_EQ(reports.lines[0], "retry cn 3 1 1");
    EXPECT_EQ(reports.lines[1], "page cn 3 1 4");
  }
}

// A page that keeps failing is asked for four more times, waiting about 1, 2, 4 and 8 seconds,
// and then fails the synchronisation as before.
TEST_F(SyncTest, RetriesBackOffAndThenGiveUp) {
  WriteTypes({1});
  service_.SetHistory(1, fake::GeneratePulls(25, 1));
  Fault f;
  f.kind = FaultKind::Raw;
  f.pool_type = 1;
  f.page = 2;
  f.status = 503;
  service_.SetFault(f);
  Reports reports;
  CapturedLog log;
  auto r = Sync({}, reports.progress());
  auto lines = log.Lines();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "fetch");
  EXPECT_TRUE(Stored(1).empty());
  EXPECT_EQ(RequestsFor(1), 6u);  // page 1, then page 2 five times
  ASSERT_EQ(waits_.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const auto base = std::chrono::milliseconds(1000 << i);
    EXPECT_GE(waits_[i], base * 8 / 10) << i;
    EXPECT_LE(waits_[i], base * 12 / 10) << i;
  }
  EXPECT_EQ(reports.lines, (std::vector<std::string>{"page cn 1 1 10", "retry cn 1 2 1",
                                                     "retry cn 1 2 2", "retry cn 1 2 3",
                                                     "retry cn 1 2 4"}));
  // Four warnings name each retry; the error line names the status.
  ASSERT_EQ(lines.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i]["level"], "warn");
    EXPECT_EQ(lines[i]["attempt"], i + 1);
  }
  EXPECT_EQ(lines[4]["level"], "error");
  EXPECT_TRUE(lines[4]["error"].get<std::string>().starts_with("503 Service Unavailable: "))
      << lines[4];
}

// What the service answers on purpose, or a status that says nothing will change, is not asked
// again.
TEST_F(SyncTest, AnswersThatWillNotChangeAreNotRetried) {
  WriteTypes({1});
  service_.SetHistory(1, fake::GeneratePulls(25, 1));
  struct Case {
    const char* name;
    FaultKind kind;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"a non-zero code", FaultKind::Code, 0, ""},
      {"a non-zero code with status 503", FaultKind::Raw, 503,
       R"({"code":-3,"message":"busy","data":null})"},
      {"404", FaultKind::Raw, 404, "<html>Not Found</html>"},
      {"403", FaultKind::Raw, 403, "{}"},
      {"a malformed page", FaultKind::Truncated, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.ClearRequests();
    waits_.clear();
    Fault f;
    f.kind = c.kind;
    f.pool_type = 1;
    f.page = 2;
    f.status = c.status;
    f.body = c.body;
    service_.SetFault(f);
    auto r = Sync();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, "fetch");
    EXPECT_EQ(RequestsFor(1), 2u);
    EXPECT_TRUE(waits_.empty());
    EXPECT_TRUE(Stored(1).empty());
  }
}

// A page that does not come within the client's stall limit is a time-out, asked for again.
TEST_F(SyncTest, APageThatTimesOutIsAskedForAgain) {
  WriteTypes({1});
  service_.SetHistory(1, fake::GeneratePulls(25, 1));
  Fault f;
  f.kind = FaultKind::Stall;
  f.pool_type = 1;
  f.page = 2;
  f.first_try_only = true;
  f.stall = std::chrono::seconds(30);
  service_.SetFault(f);
  request::ClientOptions options;
  options.stall_timeout = std::chrono::seconds(1);
  auto r = Sync(options);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(Stored(1), Expected(1, service_.History(1)));
  EXPECT_EQ(RequestsFor(1), 4u);
  EXPECT_EQ(waits_.size(), 1u);
}

// The real wait, kept short: pages whose first try drops the connection still arrive whole.
TEST_F(SyncTest, RetriesWithTheRealWait) {
  WriteTypes({1});
  service_.SetHistory(1, fake::GeneratePulls(45, 1));
  Fault f;
  f.kind = FaultKind::Drop;
  f.page = 0;
  f.first_try_only = true;
  service_.SetFault(f);
  SyncLimits quick;
  quick.retry.first_wait = std::chrono::milliseconds(10);
  auto r = SyncRecords(*db_, info_, {}, quick);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(Stored(1), Expected(1, service_.History(1)));
  EXPECT_EQ(RequestsFor(1), 10u);
}

}  // namespace
}  // namespace tallyglass::service
