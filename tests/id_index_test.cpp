#include "service/statistics/id_index.h"

#include <map>
#include <random>

#include <gtest/gtest.h>

#include "service/statistics/gacha_pool.h"

namespace tallyglass::service {
namespace {

// Against std::map as the reference: ids from a narrow range so that many repeat (the later row
// must win), negative and extreme ids, and ids that are absent.
TEST(IdIndex, AgreesWithAMapWhereLaterRowsWin) {
  std::mt19937_64 rng(7);
  for (size_t n : {0, 1, 2, 3, 17, 1000, 5000}) {
    SCOPED_TRACE(n);
    std::vector<int> values(n);
    std::vector<IdIndex<int>::Entry> entries;
    std::map<std::int64_t, int> want;
    for (size_t i = 0; i < n; ++i) {
      std::int64_t id = i % 7 == 0   ? INT64_MIN + static_cast<std::int64_t>(rng() % 3)
                        : i % 5 == 0 ? INT64_MAX - static_cast<std::int64_t>(rng() % 3)
                                     : static_cast<std::int64_t>(rng() % (n + 1)) -
                                           static_cast<std::int64_t>(n / 2);
      values[i] = static_cast<int>(i);
      entries.emplace_back(id, &values[i]);
      want[id] = static_cast<int>(i);
    }
    IdIndex<int> index(nullptr, entries);
    EXPECT_EQ(index.size(), want.size());
    for (const auto& [id, value] : want) {
      const int* got = index.Find(id);
      ASSERT_NE(got, nullptr) << id;
      EXPECT_EQ(*got, value) << id;
    }
    for (std::int64_t absent :
         {std::int64_t{1} << 40, -(std::int64_t{1} << 40), std::int64_t{123456789}}) {
      if (!want.contains(absent)) {
        EXPECT_EQ(index.Find(absent), nullptr);
      }
    }
  }
  EXPECT_EQ(IdIndex<int>().Find(0), nullptr);
}

TEST(IdSet, SetSemantics) {
  IdSet set{5, 3, 5, -1};
  set.insert(3);
  set.insert(INT64_MIN);
  EXPECT_EQ(std::vector<std::int64_t>(set.begin(), set.end()),
            (std::vector<std::int64_t>{INT64_MIN, -1, 3, 5}));
  EXPECT_TRUE(set.contains(-1));
  EXPECT_FALSE(set.contains(4));
  EXPECT_TRUE(IdSet().empty());
}

}  // namespace
}  // namespace tallyglass::service
