#include "service/history/history_check.h"

#include <gtest/gtest.h>

#include "db/records.h"
#include "db/users.h"
#include "service/history/merge.h"
#include "support/db_fixture.h"

namespace tallyglass::service {
namespace {

constexpr std::int64_t T = 1734000000;

struct Stored {
  std::int64_t sequence;
  std::int64_t item;
};

struct Case {
  const char* name;
  std::vector<Stored> second;  // in the order stored
  std::int64_t times;          // 0: not reported
  std::int64_t run;
};

class HistoryCheck : public testing::DbTest, public ::testing::WithParamInterface<Case> {};

TEST_P(HistoryCheck, ReportsASecondStoredAgainAndNothingElse) {
  const Case& c = GetParam();
  auto user = db::InsertUser(*db_, model::User{0, 4242, "cn", "", ""});
  ASSERT_TRUE(user);
  std::vector<model::Record> rows;
  for (const Stored& s : c.second) {
    rows.push_back(model::Record{RecordId(T, s.sequence), *user, 1, 7, s.item, T});
  }
  // The same pulls in another pool type and second are no repetition of these.
  rows.push_back(model::Record{RecordId(T, 0), *user, 3, 7, c.second[0].item, T});
  rows.push_back(model::Record{RecordId(T + 1, 0), *user, 1, 7, c.second[0].item, T + 1});
  ASSERT_TRUE(db::InsertRecords(*db_, rows));

  auto found = FindRepeatedSeconds(*db_);
  ASSERT_TRUE(found) << found.error().text;
  if (c.times == 0) {
    EXPECT_TRUE(found->empty());
    return;
  }
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front(),
            (RepeatedSecond{4242, "cn", 1, T, static_cast<std::int64_t>(c.second.size()), c.run,
                            c.times}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryCheck,
    ::testing::Values(
        Case{"ATenPull",
             {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}},
             0,
             0},
        Case{"ATenPullWithAnItemTwice",
             {{0, 1}, {1, 2}, {2, 1}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}},
             0,
             0},
        Case{"OnePull", {{0, 1}}, 0, 0},
        Case{"StoredAgainNumberedOn", {{0, 1}, {1, 2}, {2, 3}, {3, 1}, {4, 2}, {5, 3}}, 2, 3},
        Case{"StoredAgainNumberedAfresh", {{0, 1}, {1, 2}, {2, 3}, {0, 1}, {1, 2}, {2, 3}}, 2, 3},
        Case{"StoredThreeTimes", {{0, 1}, {1, 2}, {0, 1}, {1, 2}, {0, 1}, {1, 2}}, 3, 2},
        Case{"OnePullStoredTwice", {{0, 1}, {0, 1}}, 2, 1},
        Case{"AfreshButAnotherItem", {{0, 1}, {1, 2}, {0, 1}, {1, 3}}, 0, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace tallyglass::service
