// A synchronisation that fails: what it answers and logs, what it keeps, and that the next one
// repairs it.
#include "sync_fixture.h"

namespace tallyglass::service {
namespace {

TEST_F(SyncTest, FailureAtThirdPoolTypeKeepsTheFirstTwoAndTheNextSyncRepairs) {
  for (std::int64_t t : {1, 3, 4})
    service_.SetHistory(t, fake::GeneratePulls(15, t, 1700000000, t));
  Fault f;
  f.kind = FaultKind::Code;
  f.pool_type = 4;
  f.code = 7;
  f.message = "rejected " + kToken;  // a service message that echoes the token
  service_.SetFault(f);

  CapturedLog log;
  auto failed = Sync();
  auto lines = log.Lines();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().id, "fetch");
  // The error it met goes back with the token left out, as in the log.
  EXPECT_EQ(failed.error().text, "rejected ***(Code:7)");
  EXPECT_EQ(Stored(1).size(), 15u);
  EXPECT_EQ(Stored(3).size(), 15u);
  EXPECT_TRUE(Stored(4).empty());
  ASSERT_EQ(lines.size(), 3u);  // two info lines, one error line
  EXPECT_EQ(Keys(lines[2]), (std::vector<std::string>{"level", "error", "time"}));
  EXPECT_EQ(lines[2]["error"], "rejected ***(Code:7)");

  service_.ClearFault();
  service_.AddNewPulls(1, {Pull{1, 9, 1800000000}});
  service_.ClearRequests();
  auto repaired = Sync();
  ASSERT_TRUE(repaired) << repaired.error().text;
  EXPECT_EQ(repaired->DiffList, (std::vector<SyncDiff>{{1, 1}, {4, 15}}));
  EXPECT_EQ(RequestsFor(1), 1u);
  EXPECT_EQ(RequestsFor(3), 1u);
  EXPECT_EQ(RequestsFor(4), 2u);
  for (std::int64_t t : {1, 3, 4}) EXPECT_EQ(Stored(t), Expected(t, service_.History(t)));
}

TEST_F(SyncTest, DroppedConnectionStoresNothingOfThatPoolType) {
  WriteTypes({3, 1});
  service_.SetHistory(3, fake::GeneratePulls(4, 3));
  service_.SetHistory(1, fake::GeneratePulls(35, 1));
  Fault f;
  f.kind = FaultKind::Drop;
  f.pool_type = 1;
  f.page = 3;
  service_.SetFault(f);
  CapturedLog log;
  auto r = Sync();
  auto lines = log.Lines();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "fetch");
  EXPECT_EQ(Stored(3).size(), 4u);
  EXPECT_TRUE(Stored(1).empty());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["level"], "error");

  service_.ClearFault();
  auto again = Sync();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->DiffList, (std::vector<SyncDiff>{{1, 35}}));
}

TEST_F(SyncTest, AFailedStoreIsAnsweredBeforeAnythingOfLaterPoolTypes) {
  // Storing one pool type overlaps with fetching the next; the outcome must still be the one of
  // storing in order: the earlier failure is answered and nothing later is stored or reported.
  WriteTypes({1, 3});
  service_.SetHistory(1, fake::GeneratePulls(12, 1));
  service_.SetHistory(3, fake::GeneratePulls(12, 3));
  Exec("CREATE TRIGGER refuse BEFORE INSERT ON `record` WHEN NEW.pool_type = 1 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  for (bool laterFetchFails : {false, true}) {
    SCOPED_TRACE(laterFetchFails ? "the next fetch fails too" : "the next fetch succeeds");
    if (laterFetchFails) {
      Fault f;
      f.kind = FaultKind::Code;
      f.pool_type = 3;
      f.code = 9;
      service_.SetFault(f);
    }
    CapturedLog log;
    auto r = Sync();
    auto lines = log.Lines();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, "insertRecords");
    EXPECT_TRUE(Stored(1).empty());
    EXPECT_TRUE(Stored(3).empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["error"], "refused");
  }
}

// Each step's store failure is named by the step (the handler words it: "Failed to query user"
// and so on) and answered as the store worded it, the same text the log has.
TEST_F(SyncTest, StoreFailuresAnswerTheirTexts) {
  service_.SetHistory(1, fake::GeneratePulls(3, 1));
  struct Case {
    const char* name;
    const char* sql;
    const char* error;
  } cases[] = {
      {"user lookup", "ALTER TABLE `user` RENAME TO `gone`", "queryUser"},
      {"user insert",
       "CREATE TRIGGER t BEFORE INSERT ON `user` BEGIN SELECT RAISE(ABORT, 'no'); END",
       "insertUser"},
      {"latest record", "ALTER TABLE `record` RENAME TO `gone`", "latestRecord"},
      {"record insert",
       "CREATE TRIGGER t BEFORE INSERT ON `record` BEGIN SELECT RAISE(ABORT, 'no'); END",
       "insertRecords"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    auto db = db::Database::Open((dir / "t.db").string());
    ASSERT_TRUE(db);
    {
      auto conn = (*db)->Acquire();
      ASSERT_TRUE(conn);
      ASSERT_TRUE((*conn)->Exec(c.sql));
    }
    CapturedLog log;
    auto r = SyncRecords(**db, info_);
    auto lines = log.Lines();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, c.error);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["level"], "error");
    EXPECT_FALSE(lines[0]["error"].get<std::string>().empty());
    EXPECT_EQ(lines[0]["error"], r.error().text);
  }

  // An existing user whose row can't be updated.
  ASSERT_TRUE(Sync());
  Exec("CREATE TRIGGER t BEFORE UPDATE ON `user` BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto r = Sync();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "updateUser");

  // Tables missing from the discovered directory; the user row is written first.
  Exec("DROP TRIGGER t");
  info_.GameDataDir = (dir_ / "elsewhere").string();
  r = Sync();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "poolTypeList");
  auto users = db::ListUsers(*db_);
  ASSERT_TRUE(users);
  EXPECT_EQ((*users)[0].GameDataDir, info_.GameDataDir);
}

// A service whose paging never ends must not hold the synchronisation (and everything waiting
// on it) for ever: a token it answered before, or more pages or pulls than the limits allow, ends
// it with the usual answer. Pool types before stay stored and the next synchronisation works.
TEST_F(SyncTest, PagingThatNeverEndsFailsAndTheNextSyncWorks) {
  WriteTypes({3, 1});
  service_.SetHistory(3, fake::GeneratePulls(6, 3));
  service_.SetHistory(1, fake::GeneratePulls(45, 1));
  struct Case {
    const char* name;
    Fault fault;
    SyncLimits limits;
    const char* cause;  // in the error line
  };
  auto fault = [](FaultKind kind, int page, int rewindTo) {
    Fault f;
    f.kind = kind;
    f.pool_type = 1;
    f.page = page;
    f.rewind_to = rewindTo;
    return f;
  };
  const Case cases[] = {
      {"a token answered twice in a row (A, A)", fault(FaultKind::Rewind, 2, 2), {},
       "repeated a paging token"},
      {"a token answered again later (A, B, A)", fault(FaultKind::Rewind, 3, 2), {},
       "repeated a paging token"},
      // Page 1 again under a token of its own, caught before its pulls are taken twice.
      {"back to the first page", fault(FaultKind::Rewind, 4, 1), {}, "served a page again"},
      {"new tokens for ever, past the page limit", fault(FaultKind::Endless, 5, 0),
       SyncLimits{.max_pages = 40}, "pages"},
      {"more pulls than the limit", fault(FaultKind::None, 1, 0), SyncLimits{.max_pulls = 30},
       "pulls"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM record");
    service_.SetFault(c.fault);
    CapturedLog log;
    auto r = SyncRecords(*db_, info_, {}, c.limits);
    auto lines = log.Lines();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, "fetch");
    EXPECT_EQ(Stored(3).size(), 6u);
    EXPECT_TRUE(Stored(1).empty());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["level"], "error");
    EXPECT_NE(lines.back()["error"].get<std::string>().find(c.cause), std::string::npos)
        << lines.back();
    EXPECT_LE(RequestsFor(1), 45u);  // it stopped soon after the loop began
    service_.ClearRequests();

    service_.ClearFault();
    auto again = Sync();
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again->DiffList, (std::vector<SyncDiff>{{1, 45}}));
    EXPECT_EQ(Stored(1), Expected(1, service_.History(1)));
  }
}

// A page served twice (the one before again under a new token, or the first page again under a
// token of its own) puts pulls into the batch twice, where the merge could no longer tell them
// from pulls of one second: the fetch fails and stores nothing of the pool type.
TEST_F(SyncTest, APageServedAgainFailsTheFetchAndDoublesNothing) {
  WriteTypes({1});
  // Ten-pulls make whole pages of one second, where the order alone cannot show the repeat.
  service_.SetHistory(1, fake::GeneratePulls(60, 5));
  struct Case {
    const char* name;
    FaultKind kind;
    int page;
  };
  const Case cases[] = {
      {"the page before again, at page 2", FaultKind::Repeat, 2},
      {"the page before again, at page 5", FaultKind::Repeat, 5},
      {"the first page again under a new token", FaultKind::Rewind, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM record");
    Fault f;
    f.kind = c.kind;
    f.pool_type = 1;
    f.page = c.page;
    f.rewind_to = 1;
    service_.SetFault(f);
    CapturedLog log;
    auto r = Sync();
    auto lines = log.Lines();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, "fetch");
    EXPECT_TRUE(Stored(1).empty());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back()["error"].get<std::string>().find("served a page again"),
              std::string::npos)
        << lines.back();

    service_.ClearFault();
    auto again = Sync();
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(Stored(1), Expected(1, service_.History(1)));
  }
}

}  // namespace
}  // namespace tallyglass::service
