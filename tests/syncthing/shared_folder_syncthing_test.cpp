// The shared folder as players use it: two machines, each a working folder with its own store,
// game log and record service, share one folder that a real Syncthing carries between them (two
// instances on 127.0.0.1). They synchronise different accounts, enter and remove pulls by hand
// and import files through tallyglass-cli, in different orders; after the folder has been carried
// and each has read the other's file, both stores hold exactly the same history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "support/syncthing.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace tallyglass {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::CliOutcome;
using ::testing::HasSubstr;
using testing::SyncthingPair;
using testing::WorkingFolder;

constexpr std::uint64_t kUidA = 100100100, kUidB = 200200200, kUidImported = 300300300;

// A pull as the history holds it, without its id: (uid, pool type, second, pool, item, by hand).
using Pull = std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t, std::int64_t, bool>;

// The pulls of a history read by WorkingFolder::History, in one order.
std::multiset<Pull> Pulls(const Json& history) {
  std::multiset<Pull> out;
  if (!history.is_array()) return out;
  for (const auto& account : history) {
    for (const auto& p : account["list"]) {
      out.insert({account["uid"].get<std::string>(), std::stoll(p["pool_type"].get<std::string>()),
                  std::stoll(p["timestamp"].get<std::string>()),
                  std::stoll(p["pool_id"].get<std::string>()),
                  std::stoll(p["item_id"].get<std::string>()), p.value("manual", false)});
    }
  }
  return out;
}

std::string Show(const std::multiset<Pull>& pulls) {
  std::string out;
  for (const auto& [uid, type, time, pool, item, manual] : pulls) {
    out += "\n  " + uid + " type " + std::to_string(type) + " at " + std::to_string(time) +
           " pool " + std::to_string(pool) + " item " + std::to_string(item) +
           (manual ? " (by hand)" : "");
  }
  return out;
}

// What one side holds that the other does not, both ways.
std::string Difference(const char* left, const std::multiset<Pull>& l, const char* right,
                       const std::multiset<Pull>& r) {
  std::multiset<Pull> onlyLeft, onlyRight;
  std::ranges::set_difference(l, r, std::inserter(onlyLeft, onlyLeft.end()));
  std::ranges::set_difference(r, l, std::inserter(onlyRight, onlyRight.end()));
  return std::string("only in ") + left + ":" + Show(onlyLeft) + "\nonly in " + right + ":" +
         Show(onlyRight);
}

// A pull history of one account for the service, newest first, from the tables' own odds.
std::vector<fake::Pull> ServiceHistory(const WorkingFolder& machine, std::int64_t poolType,
                                       int count, std::uint64_t seed, std::int64_t start) {
  std::vector<fake::Pull> newestFirst;
  auto pulls = gamedata::GeneratePulls(machine.tables(), poolType, count, seed, start);
  for (auto it = pulls.rbegin(); it != pulls.rend(); ++it) {
    newestFirst.push_back(fake::Pull{it->poolId, it->itemId, it->timestamp});
  }
  return newestFirst;
}

// An interchange file of one account's pulls (all of one pool type), as another program writes.
std::string InterchangeFile(std::uint64_t uid, std::int64_t poolType,
                            const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>&
                                pulls /* (second, pool, item) */) {
  Json list = Json::array();
  for (const auto& [time, pool, item] : pulls) {
    list.push_back({{"pool_type", std::to_string(poolType)},
                    {"pool_id", std::to_string(pool)},
                    {"item_id", std::to_string(item)},
                    {"timestamp", std::to_string(time)}});
  }
  Json file = {
      {"info",
       {{"export_app", "another program"},
        {"export_app_version", "1"},
        {"export_timestamp", 1760000000},
        {"version", "v1.0"}}},
      {"gfl2",
       Json::array(
           {{{"uid", std::to_string(uid)}, {"server", "cn"}, {"timezone", 8}, {"list", list}}})}};
  return file.dump();
}

std::string Joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// Two machines and the Syncthing pair that carries their shared folder.
class SharedFolderOverSyncthing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a_.Start());
    ASSERT_TRUE(b_.Start());
    ASSERT_GE(a_.tables().poolTypes.size(), 2u);
    typeX_ = a_.tables().poolTypes[0];
    typeY_ = a_.tables().poolTypes[1];
    a_.service().SetHistory(typeX_, ServiceHistory(a_, typeX_, 30, 5, 1'700'000'000));
    a_.service().SetHistory(typeY_, ServiceHistory(a_, typeY_, 12, 6, 1'700'500'000));
    b_.service().SetHistory(typeX_, ServiceHistory(b_, typeX_, 20, 7, 1'710'000'000));
    ASSERT_EQ(pair_.Start(), "");
  }

  // Runs the command line on a machine, expecting status; answers its outcome.
  CliOutcome Expect(const WorkingFolder& machine, int status,
                    const std::vector<std::string>& args) {
    auto r = machine.Cli(args);
    EXPECT_EQ(r.status, status) << (&machine == &a_ ? "A: " : "B: ") << Joined(args) << "\n"
                                << r.err << r.out;
    return r;
  }

  // Both machines read the other's file and write their own, Syncthing carrying the folder in
  // between: A, then B (which now holds both), then A again (which gets B's union).
  // Each reading warns of nothing, or only of what contains expected; answers what they said.
  std::string Exchange(const std::string& expected = "") {
    std::string said;
    for (const WorkingFolder* machine : {&a_, &b_, &a_}) {
      EXPECT_EQ(pair_.WaitInSync(), "");
      auto r = Expect(*machine, 0, {"share", "--now"});
      std::istringstream lines(r.err);
      for (std::string line; std::getline(lines, line);) {
        if (line.find("warning") == std::string::npos) continue;
        EXPECT_TRUE(!expected.empty() && line.find(expected) != std::string::npos) << line;
      }
      said += r.err;
    }
    EXPECT_EQ(pair_.WaitInSync(), "");
    return said;
  }

  // Both stores hold exactly want, with the same ids; answers A's history.
  Json ExpectBothHold(const std::multiset<Pull>& want) {
    std::string error;
    Json a = a_.History(&error), b = b_.History(&error);
    EXPECT_FALSE(a.is_null()) << error;
    EXPECT_TRUE(Pulls(a) == want) << Difference("A", Pulls(a), "wanted", want);
    EXPECT_TRUE(Pulls(b) == want) << Difference("B", Pulls(b), "wanted", want);
    EXPECT_TRUE(a == b) << Difference("A", Pulls(a), "B", Pulls(b)) << "\nA: " << a.dump()
                        << "\nB: " << b.dump();
    return a;
  }

  std::string Uid(const WorkingFolder& m) const { return std::to_string(m.uid()); }

  // The service's pulls of an account, as history entries.
  static void AddServed(std::multiset<Pull>& want, WorkingFolder& machine, std::int64_t type) {
    for (const auto& p : machine.service().History(type)) {
      want.insert({std::to_string(machine.uid()), type, p.time, p.pool_id, p.item, false});
    }
  }

  testing::TempDir work_;
  WorkingFolder a_{kUidA, "token-a"}, b_{kUidB, "token-b"};
  SyncthingPair pair_{work_.path(), work_ / "side-a", work_ / "side-b"};
  std::int64_t typeX_ = 0, typeY_ = 0;
};

// The steps each machine takes before the folder is carried, in an order of the case's choosing.
enum class Step { Share, Sync, AddTen, AddAndRemove, Import, AddForOther };

struct Order {
  const char* name;
  bool bFirst;  // B takes its steps before A
  std::vector<Step> a, b;
  bool carriedBetween = false;  // Syncthing carries the folder between the two machines' turns
};

void PrintTo(const Order& order, std::ostream* os) { *os << order.name; }

class TwoMachines : public SharedFolderOverSyncthing,
                    public ::testing::WithParamInterface<Order> {};

TEST_P(TwoMachines, EndWithTheSameHistoryAndRemovalsTravel) {
  const auto poolX = a_.Pools(typeX_).at(0), poolY = a_.Pools(typeY_).at(0);
  std::multiset<Pull> want;
  std::vector<std::string> tenItems;
  const std::int64_t tenAt = 1'690'000'000;  // before the service's oldest pull of A's account
  for (int i = 0; i < 10; ++i) {
    auto item = i == 6 ? poolX.rank5.at(0) : i % 3 == 0 ? poolX.rank4.at(0) : poolX.rank3.at(i % 2);
    tenItems.push_back(std::to_string(item));
    want.insert({Uid(a_), typeX_, tenAt, poolX.id, item, true});
  }
  // Imported on A: a third account. Imported on B: old pulls of A's account.
  testing::WriteFile(a_.root() / "third.json",
                     InterchangeFile(kUidImported, typeX_,
                                     {{1'650'000'000, poolX.id, poolX.rank3.at(0)},
                                      {1'650'000'060, poolX.id, poolX.rank4.at(0)},
                                      {1'650'000'060, poolX.id, poolX.rank3.at(0)}}));
  testing::WriteFile(b_.root() / "old.json",
                     InterchangeFile(kUidA, typeX_,
                                     {{1'680'000'000, poolX.id, poolX.rank3.at(1)},
                                      {1'680'000'120, poolX.id, poolX.rank4.at(0)}}));
  want.insert(
      {std::to_string(kUidImported), typeX_, 1'650'000'000, poolX.id, poolX.rank3.at(0), false});
  want.insert(
      {std::to_string(kUidImported), typeX_, 1'650'000'060, poolX.id, poolX.rank4.at(0), false});
  want.insert(
      {std::to_string(kUidImported), typeX_, 1'650'000'060, poolX.id, poolX.rank3.at(0), false});
  want.insert({Uid(a_), typeX_, 1'680'000'000, poolX.id, poolX.rank3.at(1), false});
  want.insert({Uid(a_), typeX_, 1'680'000'120, poolX.id, poolX.rank4.at(0), false});
  AddServed(want, a_, typeX_);
  AddServed(want, a_, typeY_);
  AddServed(want, b_, typeX_);
  // B's own hand-entered pull, and one B enters for A's account once it knows it.
  const std::int64_t bOwnAt = 1'705'000'000, bForAAt = 1'685'000'000;
  want.insert({Uid(b_), typeX_, bOwnAt, poolX.id, poolX.rank5.at(0), true});
  want.insert({Uid(a_), typeX_, bForAAt, poolX.id, poolX.rank4.at(0), true});

  auto run = [&](WorkingFolder& m, Step step) {
    const bool isA = &m == &a_;
    const fs::path side = isA ? pair_.Folder(SyncthingPair::A) : pair_.Folder(SyncthingPair::B);
    switch (step) {
      case Step::Share:
        Expect(m, 0, {"share", side.string(), "--name", isA ? "A" : "B"});
        break;
      case Step::Sync:
        Expect(m, 0, {"sync", "cn"});
        break;
      case Step::AddTen: {
        // The server's own time, as a player reads it off the game.
        std::vector<std::string> args = {"add",
                                         "--uid",
                                         Uid(a_),
                                         "--pool-type",
                                         std::to_string(typeX_),
                                         "--pool-id",
                                         std::to_string(poolX.id),
                                         "--time",
                                         testing::CnTime(tenAt)};
        args.insert(args.end(), tenItems.begin(), tenItems.end());
        auto r = Expect(m, 0, args);
        for (int i = 0; i < 10; ++i) {
          EXPECT_THAT(r.out, HasSubstr(std::to_string(tenAt * 1000 + i))) << r.out;
        }
        break;
      }
      case Step::AddAndRemove: {
        // A mistake, put right: never part of the history anywhere.
        const std::int64_t at = 1'695'000'000;
        Expect(m, 0,
               {"add", "--uid", Uid(a_), "--pool-type", std::to_string(typeY_), "--pool-id",
                std::to_string(poolY.id), "--time", std::to_string(at),
                std::to_string(poolY.rank3.at(0))});
        Expect(m, 0,
               {"remove", "--uid", Uid(a_), "--pool-type", std::to_string(typeY_),
                std::to_string(at * 1000)});
        break;
      }
      case Step::Import:
        Expect(m, 0, {"import", (m.root() / (isA ? "third.json" : "old.json")).string()});
        break;
      case Step::AddForOther:
        // B: its own account (known after its sync) and A's (known from its import).
        Expect(m, 0,
               {"add", "--uid", Uid(b_), "--pool-type", std::to_string(typeX_), "--pool-id",
                std::to_string(poolX.id), "--time", testing::CnTime(bOwnAt) + "+08:00",
                std::to_string(poolX.rank5.at(0))});
        Expect(m, 0,
               {"add", "--uid", Uid(a_), "--pool-type", std::to_string(typeX_), "--pool-id",
                std::to_string(poolX.id), "--time", std::to_string(bForAAt),
                std::to_string(poolX.rank4.at(0))});
        break;
    }
  };
  const Order& order = GetParam();
  for (int turn = 0; turn < 2; ++turn) {
    bool aTurn = (turn == 0) != order.bFirst;
    for (Step step : aTurn ? order.a : order.b) run(aTurn ? a_ : b_, step);
    if (turn == 0 && order.carriedBetween) ASSERT_EQ(pair_.WaitInSync(), "");
  }
  ASSERT_FALSE(HasFailure());

  Exchange();
  Json first = ExpectBothHold(want);
  ASSERT_FALSE(HasFailure());

  // Each machine wrote its own file and nothing else: no temporary file was left for Syncthing to
  // carry.
  for (auto side : {SyncthingPair::A, SyncthingPair::B}) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(pair_.Folder(side))) {
      names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names,
              (std::set<std::string>{".stfolder", "Tallyglass-A.json", "Tallyglass-B.json"}));
  }

  // Nothing new anywhere: another round changes neither store.
  Exchange();
  EXPECT_EQ(a_.History(), first);
  EXPECT_EQ(b_.History(), first);

  // A pull that came from the service or a file cannot be removed, on either machine.
  const auto served = a_.service().History(typeX_).front();
  Expect(b_, 1,
         {"remove", "--uid", Uid(a_), "--pool-type", std::to_string(typeX_),
          std::to_string(served.time * 1000)});
  Expect(a_, 1,
         {"remove", "--uid", Uid(a_), "--pool-type", std::to_string(typeX_),
          std::to_string(1'680'000'000LL * 1000)});

  // Removals travel both ways: one pull of A's ten-pull, removed on A; the pull B entered for
  // A's account, removed on A; B's own, removed on B.
  Expect(a_, 0,
         {"remove", "--uid", Uid(a_), "--pool-type", std::to_string(typeX_),
          std::to_string(tenAt * 1000 + 3)});
  want.erase(want.find({Uid(a_), typeX_, tenAt, poolX.id, std::stoll(tenItems[3]), true}));
  Expect(a_, 0,
         {"remove", "--uid", Uid(a_), "--pool-type", std::to_string(typeX_),
          std::to_string(bForAAt * 1000)});
  want.erase(want.find({Uid(a_), typeX_, bForAAt, poolX.id, poolX.rank4.at(0), true}));
  Expect(b_, 0,
         {"remove", "--uid", Uid(b_), "--pool-type", std::to_string(typeX_),
          std::to_string(bOwnAt * 1000)});
  want.erase(want.find({Uid(b_), typeX_, bOwnAt, poolX.id, poolX.rank5.at(0), true}));
  Exchange();
  Json removed = ExpectBothHold(want);
  // The rest of the ten-pull keeps its ids: a removal renumbers nothing.
  for (const auto& account : removed) {
    for (const auto& p : account["list"]) {
      if (p["timestamp"] == std::to_string(tenAt))
        EXPECT_NE(p["id"], std::to_string(tenAt * 1000 + 3));
    }
  }

  // And a synchronisation afterwards brings nothing back.
  Expect(a_, 0, {"sync", "cn"});
  Expect(b_, 0, {"sync", "cn"});
  Exchange();
  EXPECT_EQ(a_.History(), removed);
  EXPECT_EQ(b_.History(), removed);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TwoMachines,
    ::testing::Values(
        // An account must be known (synchronised, or imported after a synchronisation of the
        // same client brought the tables) before pulls are entered for it.
        Order{"ShareFirst",
              false,
              {Step::Share, Step::Sync, Step::AddTen, Step::Import, Step::AddAndRemove},
              {Step::Sync, Step::Import, Step::AddForOther, Step::Share}},
        Order{"ShareLastBFirst",
              true,
              {Step::Import, Step::Sync, Step::AddAndRemove, Step::AddTen, Step::Share},
              {Step::Share, Step::Sync, Step::Import, Step::AddForOther}},
        // B joins a folder that already holds A's whole history, and enters pulls for A's
        // account that it knows only from A's file.
        Order{"BJoinsLater",
              false,
              {Step::Sync, Step::Share, Step::Import, Step::AddTen, Step::AddAndRemove},
              {Step::Sync, Step::Share, Step::AddForOther, Step::Import},
              true}),
    [](const auto& info) { return std::string(info.param.name); });

// A pull B entered for A's account, which A's service then lists: A's synchronisation confirms
// it, and B removing its entry afterwards does not take the service's pull from A; both end with
// it, unmarked.
TEST_F(SharedFolderOverSyncthing, AServicePullIsNeverRemovedByAFile) {
  const auto pool = a_.Pools(typeX_).at(0);
  Expect(a_, 0, {"share", pair_.Folder(SyncthingPair::A).string(), "--name", "A"});
  Expect(b_, 0, {"share", pair_.Folder(SyncthingPair::B).string(), "--name", "B"});
  Expect(a_, 0, {"sync", "cn"});
  // B's own synchronisation tells it where the game's tables are.
  Expect(b_, 0, {"sync", "cn"});
  Exchange();

  // Newer than anything the service lists, so that the next synchronisation reaches it.
  auto history = a_.service().History(typeX_);
  const std::int64_t at = history.front().time + 600;
  const std::int64_t item = pool.rank4.at(0);
  Expect(b_, 0,
         {"add", "--uid", Uid(a_), "--pool-type", std::to_string(typeX_), "--pool-id",
          std::to_string(pool.id), "--time", std::to_string(at), std::to_string(item)});
  Exchange();
  std::multiset<Pull> want;
  AddServed(want, a_, typeX_);
  AddServed(want, a_, typeY_);
  AddServed(want, b_, typeX_);
  want.insert({Uid(a_), typeX_, at, pool.id, item, true});
  ExpectBothHold(want);

  history.insert(history.begin(), fake::Pull{pool.id, item, at});
  a_.service().SetHistory(typeX_, history);
  Expect(a_, 0, {"sync", "cn"});
  // B has not heard of the confirmation yet and removes its entry.
  Expect(b_, 0,
         {"remove", "--uid", Uid(a_), "--pool-type", std::to_string(typeX_),
          std::to_string(at * 1000)});
  Exchange();
  want.erase(want.find({Uid(a_), typeX_, at, pool.id, item, true}));
  want.insert({Uid(a_), typeX_, at, pool.id, item, false});
  ExpectBothHold(want);
}

// The usual case: one account played on both machines, each synchronising it from the same
// service at different times. A ten-pull (of repeated items) entered by hand on the desk travels
// to the deck; the deck's synchronisation then finds it on the service, stores it once and
// unmarks it, and the desk learns the confirmation from the deck's file. Nothing is stored twice
// anywhere, and the desk's own synchronisation afterwards adds nothing.
TEST_F(SharedFolderOverSyncthing, OneAccountOnBothMachinesIsStoredOnce) {
  WorkingFolder deck(kUidA, "token-a");
  ASSERT_TRUE(deck.Start());
  auto history = a_.service().History(typeX_);
  deck.service().SetHistory(typeX_, history);
  deck.service().SetHistory(typeY_, a_.service().History(typeY_));
  Expect(a_, 0, {"share", pair_.Folder(SyncthingPair::A).string(), "--name", "desk"});
  Expect(deck, 0, {"share", pair_.Folder(SyncthingPair::B).string(), "--name", "deck"});
  Expect(a_, 0, {"sync", "cn"});
  Expect(deck, 0, {"sync", "cn"});

  const auto pool = a_.Pools(typeX_).at(0);
  const std::int64_t ten = history.front().time + 300;
  auto itemAt = [&](int i) { return i % 2 ? pool.rank3.at(0) : pool.rank4.at(0); };
  std::vector<std::string> add = {"add",
                                  "--uid",
                                  Uid(a_),
                                  "--pool-type",
                                  std::to_string(typeX_),
                                  "--pool-id",
                                  std::to_string(pool.id),
                                  "--time",
                                  std::to_string(ten)};
  for (int i = 0; i < 10; ++i) add.push_back(std::to_string(itemAt(i)));
  Expect(a_, 0, add);
  ASSERT_EQ(pair_.WaitInSync(), "");
  Expect(deck, 0, {"share", "--now"});
  std::multiset<Pull> want;
  AddServed(want, a_, typeX_);
  AddServed(want, a_, typeY_);
  for (int i = 0; i < 10; ++i) want.insert({Uid(a_), typeX_, ten, pool.id, itemAt(i), true});
  EXPECT_TRUE(Pulls(deck.History()) == want)
      << Difference("deck", Pulls(deck.History()), "wanted", want);

  // The service lists the ten-pull now, and a single pull after it; newest first.
  std::vector<fake::Pull> newer = {{pool.id, pool.rank3.at(0), ten + 60}};
  for (int i = 9; i >= 0; --i) newer.push_back({pool.id, itemAt(i), ten});
  newer.insert(newer.end(), history.begin(), history.end());
  a_.service().SetHistory(typeX_, newer);
  deck.service().SetHistory(typeX_, newer);

  Expect(deck, 0, {"sync", "cn"});
  ASSERT_EQ(pair_.WaitInSync(), "");
  Expect(a_, 0, {"share", "--now"});
  Expect(a_, 0, {"sync", "cn"});
  ASSERT_EQ(pair_.WaitInSync(), "");
  Expect(deck, 0, {"share", "--now"});
  ASSERT_EQ(pair_.WaitInSync(), "");
  Expect(a_, 0, {"share", "--now"});

  want.clear();
  AddServed(want, a_, typeX_);
  AddServed(want, a_, typeY_);
  Json desk = a_.History(), onDeck = deck.History();
  EXPECT_TRUE(Pulls(desk) == want) << Difference("desk", Pulls(desk), "wanted", want);
  EXPECT_EQ(desk, onDeck);
}

// A player who enters the same forgotten pull on both machines before the folder is carried: it
// is one pull, stored once on each; removed on one machine, it is gone from both.
TEST_F(SharedFolderOverSyncthing, TheSamePullEnteredOnBothMachinesIsOnePull) {
  const auto pool = a_.Pools(typeX_).at(0);
  Expect(a_, 0, {"share", pair_.Folder(SyncthingPair::A).string(), "--name", "A"});
  Expect(b_, 0, {"share", pair_.Folder(SyncthingPair::B).string(), "--name", "B"});
  Expect(a_, 0, {"sync", "cn"});
  Expect(b_, 0, {"sync", "cn"});
  Exchange();

  const std::int64_t at = 1'690'000'000;
  for (const WorkingFolder* m : {&a_, &b_}) {
    Expect(
        *m, 0,
        {"add", "--uid", Uid(a_), "--pool-type", std::to_string(typeX_), "--pool-id",
         std::to_string(pool.id), "--time", std::to_string(at), std::to_string(pool.rank4.at(0))});
  }
  Exchange();
  std::multiset<Pull> want;
  AddServed(want, a_, typeX_);
  AddServed(want, a_, typeY_);
  AddServed(want, b_, typeX_);
  want.insert({Uid(a_), typeX_, at, pool.id, pool.rank4.at(0), true});
  ExpectBothHold(want);

  Expect(a_, 0,
         {"remove", "--uid", Uid(a_), "--pool-type", std::to_string(typeX_),
          std::to_string(at * 1000)});
  Exchange();
  want.erase(want.find({Uid(a_), typeX_, at, pool.id, pool.rank4.at(0), true}));
  ExpectBothHold(want);
}

// Both sides change one machine's file while the folder is paused on one of them, so Syncthing
// keeps the losing change as a conflict copy. A third working folder on B's side that the player
// named "A" too (an old install, say) writes that name there while A, paused, writes its own.
// Whichever won, both pulls reach both stores: the copy is read like any other machine's file.
TEST_F(SharedFolderOverSyncthing, ConflictCopiesAreReadAndMerged) {
  const auto pool = a_.Pools(typeX_).at(0);
  WorkingFolder oldA(kUidA, "token-old");
  ASSERT_TRUE(oldA.Start());
  // Its own synchronisation (of an empty history) tells it where the account's tables are.
  Expect(oldA, 0, {"sync", "cn"});
  Expect(a_, 0, {"share", pair_.Folder(SyncthingPair::A).string(), "--name", "A"});
  Expect(b_, 0, {"share", pair_.Folder(SyncthingPair::B).string(), "--name", "B"});
  Expect(a_, 0, {"sync", "cn"});
  Exchange();

  ASSERT_EQ(pair_.Pause(SyncthingPair::A), "");
  const std::int64_t onA = 1'690'000'000, onOld = 1'690'100'000;
  Expect(
      a_, 0,
      {"add", "--uid", Uid(a_), "--pool-type", std::to_string(typeX_), "--pool-id",
       std::to_string(pool.id), "--time", std::to_string(onA), std::to_string(pool.rank3.at(0))});
  Expect(oldA, 0, {"share", pair_.Folder(SyncthingPair::B).string(), "--name", "A"});
  Expect(
      oldA, 0,
      {"add", "--uid", Uid(a_), "--pool-type", std::to_string(typeX_), "--pool-id",
       std::to_string(pool.id), "--time", std::to_string(onOld), std::to_string(pool.rank4.at(0))});
  ASSERT_EQ(pair_.Resume(SyncthingPair::A), "");
  ASSERT_EQ(pair_.WaitInSync(), "");

  std::vector<std::string> conflicts;
  for (const auto& entry : fs::directory_iterator(pair_.Folder(SyncthingPair::B))) {
    std::string name = entry.path().filename().string();
    if (name.rfind("Tallyglass-A.sync-conflict-", 0) == 0) conflicts.push_back(name);
  }
  ASSERT_EQ(conflicts.size(), 1u) << "no conflict copy was made";
  EXPECT_THAT(conflicts[0], ::testing::EndsWith(".json"));

  // Before anyone writes again, one of the two pulls is only in the copy: B reads both.
  auto r = Expect(b_, 0, {"share", "--now"});
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  auto onB = Pulls(b_.History());
  EXPECT_EQ(onB.count({Uid(a_), typeX_, onA, pool.id, pool.rank3.at(0), true}), 1u) << Show(onB);
  EXPECT_EQ(onB.count({Uid(a_), typeX_, onOld, pool.id, pool.rank4.at(0), true}), 1u) << Show(onB);

  // A finds its own name on what the old install wrote, merges it and says so.
  EXPECT_THAT(Exchange("written by another machine of the same name"),
              HasSubstr("Tallyglass-A.json was written by another machine of the same name"));
  std::multiset<Pull> want;
  AddServed(want, a_, typeX_);
  AddServed(want, a_, typeY_);
  want.insert({Uid(a_), typeX_, onA, pool.id, pool.rank3.at(0), true});
  want.insert({Uid(a_), typeX_, onOld, pool.id, pool.rank4.at(0), true});
  ExpectBothHold(want);
}

// A file Syncthing is still receiving lies under its temporary name in the folder; a reader
// leaves it alone, even when what has arrived so far parses, and says nothing of it.
TEST_F(SharedFolderOverSyncthing, SyncthingTemporaryFilesAreIgnored) {
  const auto pool = a_.Pools(typeX_).at(0);
  Expect(a_, 0, {"share", pair_.Folder(SyncthingPair::A).string(), "--name", "A"});
  Expect(b_, 0, {"share", pair_.Folder(SyncthingPair::B).string(), "--name", "B"});
  Expect(a_, 0, {"sync", "cn"});
  Expect(b_, 0, {"sync", "cn"});
  Exchange();
  Json before = a_.History();

  const std::string whole =
      InterchangeFile(kUidImported, typeX_, {{1'650'000'000, pool.id, pool.rank3.at(0)}});
  testing::WriteFile(pair_.Folder(SyncthingPair::A) / ".syncthing.Tallyglass-C.json.tmp", whole);
  testing::WriteFile(pair_.Folder(SyncthingPair::A) / ".syncthing.Tallyglass-D.json.tmp",
                     whole.substr(0, whole.size() / 2));
  auto r = Expect(a_, 0, {"share", "--now"});
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr(".syncthing."))) << r.err;
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("warning"))) << r.err;
  EXPECT_EQ(a_.History(), before);
  auto shown = Expect(a_, 0, {"share"});
  EXPECT_THAT(shown.out, ::testing::Not(HasSubstr(".syncthing.")));
  EXPECT_THAT(shown.out, HasSubstr("Tallyglass-B.json"));

  // Syncthing keeps its temporary names to itself.
  ASSERT_EQ(pair_.WaitInSync(), "");
  EXPECT_FALSE(fs::exists(pair_.Folder(SyncthingPair::B) / ".syncthing.Tallyglass-C.json.tmp"));
  r = Expect(b_, 0, {"share", "--now"});
  EXPECT_EQ(b_.History(), before);
}

}  // namespace
}  // namespace tallyglass
