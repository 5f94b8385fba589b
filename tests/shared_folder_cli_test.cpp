// tallyglass-cli share --now meeting another machine's file that is not whole yet or not valid,
// as a sync tool or a half-finished copy leaves it: skipped with one warning on standard error,
// nothing of it merged, and read once it is whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace tallyglass {
namespace {

using ::testing::HasSubstr;
using testing::WorkingFolder;

struct BrokenFile {
  const char* name;
  std::function<std::string(const std::string& whole)> make;
};

// Replaces the first occurrence of what in text.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

TEST(SharedFolderCli, AFileNotWholeOrNotValidIsSkippedWithOneWarningAndReadWhenWhole) {
  testing::TempDir folder;
  // The other machine: one account whose history reaches this one only through its file.
  WorkingFolder deck(424242, "deck-token");
  ASSERT_TRUE(deck.Start());
  const auto type = deck.tables().poolTypes.at(0);
  const auto pool = deck.Pools(type).at(0);
  deck.service().SetHistory(type, {{pool.id, pool.rank3.at(0), 1'700'000'100},
                                   {pool.id, pool.rank4.at(0), 1'700'000'000}});
  ASSERT_EQ(deck.Cli({"share", folder.path().string(), "--name", "deck"}).status, 0);
  auto synced = deck.Cli({"sync", "cn"});
  ASSERT_EQ(synced.status, 0) << synced.err;
  const auto file = folder / "Tallyglass-deck.json";
  const std::string whole = testing::ReadFile(file);
  ASSERT_THAT(whole, HasSubstr("\"424242\""));

  const BrokenFile cases[] = {
      {"cut short", [](const std::string& w) { return w.substr(0, w.size() / 2); }},
      {"still empty", [](const std::string&) { return std::string(); }},
      {"not an interchange file", [](const std::string&) { return std::string("{\"a\": 1}"); }},
      {"an item id that is no number",
       [](const std::string& w) { return Replaced(w, "\"item_id\": \"", "\"item_id\": \"x"); }},
      {"another major version",
       [](const std::string& w) {
         return Replaced(w, "\"version\": \"v1.", "\"version\": \"v2.");
       }},
  };
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.name);
    WorkingFolder desk(111111, "desk-token");
    ASSERT_TRUE(desk.Start());
    desk.service().SetHistory(type, {{pool.id, pool.rank3.at(1), 1'700'000'050}});
    ASSERT_EQ(desk.Cli({"sync", "cn"}).status, 0);
    testing::WriteFile(file, broken.make(whole));
    auto set = desk.Cli({"share", folder.path().string(), "--name", "desk"});
    EXPECT_EQ(set.status, 0) << set.err;
    const auto before = desk.History();
    ASSERT_FALSE(before.is_null());
    EXPECT_THAT(before.dump(), ::testing::Not(HasSubstr("424242")));

    // Read again at every chance, and skipped again each time, with one line each time.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto now = desk.Cli({"share", "--now"});
      EXPECT_EQ(now.status, 0) << now.err;
      EXPECT_EQ(std::count(now.err.begin(), now.err.end(), '\n'), 1) << now.err;
      EXPECT_THAT(now.err, HasSubstr("warning"));
      EXPECT_THAT(now.err, HasSubstr("Tallyglass-deck.json"));
      EXPECT_EQ(desk.History(), before);
    }
    // Our own file is still written whole beside it.
    EXPECT_THAT(testing::ReadFile(folder / "Tallyglass-desk.json"), HasSubstr("\"111111\""));

    testing::WriteFile(file, whole);
    auto now = desk.Cli({"share", "--now"});
    EXPECT_EQ(now.status, 0);
    EXPECT_EQ(now.err, "");
    EXPECT_THAT(desk.History().dump(), HasSubstr("\"424242\""));
    std::filesystem::remove(folder / "Tallyglass-desk.json");
  }
}

// The same forgotten pull entered by hand on two machines before either read the other's file:
// one pull under one entry on both once they have, so that removing it on one removes it on both.
TEST(SharedFolderCli, ThePullEnteredOnTwoMachinesIsOneEntryAndRemovedFromBoth) {
  testing::TempDir folder;
  WorkingFolder desk(515151, "desk-token"), deck(626262, "deck-token");
  ASSERT_TRUE(desk.Start());
  ASSERT_TRUE(deck.Start());
  const auto type = desk.tables().poolTypes.at(0);
  const auto pool = desk.Pools(type).at(0);
  desk.service().SetHistory(type, {{pool.id, pool.rank3.at(0), 1'700'000'000}});
  deck.service().SetHistory(type, {{pool.id, pool.rank3.at(0), 1'700'000'000}});
  for (auto* m : {&desk, &deck}) {
    ASSERT_EQ(m->Cli({"sync", "cn"}).status, 0);
    ASSERT_EQ(
        m->Cli({"share", folder.path().string(), "--name", m == &desk ? "desk" : "deck"}).status,
        0);
  }
  auto bothNow = [&] {
    for (auto* m : {&desk, &deck, &desk}) {
      auto r = m->Cli({"share", "--now"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
  };
  bothNow();  // each knows the other's account, so both can enter pulls for the desk's
  const std::string at = "1690000000";
  for (auto* m : {&desk, &deck}) {
    auto r = m->Cli({"add", "--uid", "515151", "--pool-type", std::to_string(type), "--pool-id",
                     std::to_string(pool.id), "--time", at, std::to_string(pool.rank4.at(0))});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  bothNow();
  const auto held = desk.History();
  EXPECT_EQ(held, deck.History());
  auto dumped = held.dump();
  size_t first = dumped.find("\"manual_id\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(dumped.find("\"manual_id\"", first + 1), std::string::npos) << dumped;  // one pull

  auto removed =
      deck.Cli({"remove", "--uid", "515151", "--pool-type", std::to_string(type), at + "000"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  bothNow();
  EXPECT_THAT(desk.History().dump(), ::testing::Not(HasSubstr(at)));
  EXPECT_THAT(deck.History().dump(), ::testing::Not(HasSubstr(at)));
}

}  // namespace
}  // namespace tallyglass
