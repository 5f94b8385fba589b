// tallyglass-cli.exe as a player on Windows runs it: from a folder whose path is not ASCII, with
// file names in Chinese on its command line, its output read through pipes, and stopped with
// the console's break key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/records.h"
#include "db/users.h"
#include "service/acquisition/sync.h"
#include "windows/process.h"
#include "windows/world.h"

namespace tallyglass {
namespace {

using nlohmann::json;
using testing::U8;
using testing::Utf8;

class CliWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = world_.root() / U8("少女前线2：追放") / U8("记录");
    std::filesystem::create_directories(work_);
  }

  testing::WindowsRun Cli(std::vector<std::string> args, const std::filesystem::path& cwd) {
    args.insert(args.begin(), TALLYGLASS_CLI_BINARY);
    return testing::RunWindows(args, cwd, {{"USERPROFILE", Utf8(world_.Profile())}});
  }

  // The stored pulls of a pool type, oldest first: (id, item).
  std::vector<std::pair<std::int64_t, std::int64_t>> Stored(const std::filesystem::path& dir,
                                                            std::int64_t type) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    auto db = db::Database::Open(Utf8(dir / "Tallyglass.db"));
    EXPECT_TRUE(db);
    if (!db) return out;
    auto user = db::FindUser(**db, testing::WindowsWorld::kUid, "cn");
    if (!user || !*user) return out;
    auto records = db::ListRecords(**db, (*user)->Id, type);
    EXPECT_TRUE(records);
    for (const auto& r : *records) out.emplace_back(r.Id, r.ItemId);
    return out;
  }

  testing::WindowsWorld world_;
  std::filesystem::path work_;
};

TEST_F(CliWindows, SyncStatsExportAndImportInAFolderWhosePathIsNotAscii) {
  auto sync = Cli({"sync", "cn"}, work_);
  ASSERT_EQ(sync.exit_code, 0) << sync.err;
  json diff = json::array();
  for (auto type : world_.types()) {
    diff.push_back({{"PoolType", type}, {"Count", testing::WindowsWorld::kPulls}});
  }
  EXPECT_EQ(json::parse(sync.out),
            json({{"Server", "cn"}, {"Uid", testing::WindowsWorld::kUid}, {"DiffList", diff}}));
  ASSERT_TRUE(std::filesystem::exists(work_ / "Tallyglass.db"));
  ASSERT_TRUE(std::filesystem::exists(work_ / "Tallyglass.log"));
  // Everything the service holds is stored, each pool type once.
  for (auto type : world_.types()) {
    EXPECT_EQ(Stored(work_, type).size(), static_cast<size_t>(testing::WindowsWorld::kPulls));
    EXPECT_EQ(world_.service().History(type).size(), Stored(work_, type).size());
  }

  auto users = Cli({"users"}, work_);
  ASSERT_EQ(users.exit_code, 0) << users.err;
  auto list = json::parse(users.out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["gameDataDir"], world_.ExpectedDataDir());

  auto stats =
      Cli({"stats", "--user", "1", "--pool-type", std::to_string(world_.types()[0])}, work_);
  ASSERT_EQ(stats.exit_code, 0) << stats.err;
  EXPECT_EQ(json::parse(stats.out)["totalCount"], testing::WindowsWorld::kPulls);

  // Standard output carries the bytes as they are: the CSV's own line ends are not doubled into
  // "\r\r\n" by a text-mode stream.
  auto csv = Cli({"export", "--format", "csv"}, work_);
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  EXPECT_TRUE(csv.out.starts_with("\xEF\xBB\xBF"));
  EXPECT_EQ(csv.out.find("\r\r"), std::string::npos);
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'),
            1 + 2 * testing::WindowsWorld::kPulls);
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\r'),
            1 + 2 * testing::WindowsWorld::kPulls);

  // File names in Chinese, relative to the folder the command started in, also with -C.
  auto exported = Cli({"-C", Utf8(work_), "export", "--out", "导出.json"}, world_.root());
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  ASSERT_TRUE(std::filesystem::exists(world_.root() / U8("导出.json")));
  auto workbook = Cli({"export", "--format", "xlsx", "--out", "表格.xlsx"}, work_);
  ASSERT_EQ(workbook.exit_code, 0) << workbook.err;
  const std::string xlsx = testing::ReadFile(work_ / U8("表格.xlsx"));
  EXPECT_TRUE(xlsx.starts_with("PK\x03\x04"));
  EXPECT_NE(xlsx.find("xl/workbook.xml"), std::string::npos);

  const auto other = world_.root() / U8("另一个");
  std::filesystem::create_directories(other);
  auto imported = Cli({"import", Utf8(world_.root() / U8("导出.json"))}, other);
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  std::string want;
  for (auto type : world_.types()) {
    want += std::to_string(testing::WindowsWorld::kUid) + " cn " + std::to_string(type) + ": " +
            std::to_string(testing::WindowsWorld::kPulls) + " in file, " +
            std::to_string(testing::WindowsWorld::kPulls) + " added\n";
  }
  EXPECT_EQ(imported.out, want);
  for (auto type : world_.types()) EXPECT_EQ(Stored(other, type), Stored(work_, type));
}

TEST_F(CliWindows, AFolderThatIsNotThereIsNamedInTheError) {
  auto run = Cli({"-C", Utf8(world_.root() / U8("没有")), "users"}, work_);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err,
              ::testing::HasSubstr("cannot change to " + Utf8(world_.root() / U8("没有"))));
}

// Ctrl+C at the command's console while a page is on its way: the command stops at once, keeps
// what it stored, and the next sync completes the history.
TEST_F(CliWindows, BreakDuringAStalledPageCancelsAndTheNextSyncCompletes) {
  const std::int64_t second = world_.types()[1];
  fake::Fault stall;
  stall.kind = fake::FaultKind::Stall;
  stall.pool_type = second;
  stall.page = 2;
  stall.stall = std::chrono::seconds(120);
  world_.service().SetFault(stall);
  auto stalled = [&] {
    for (const auto& q : world_.service().Requests()) {
      if (q.pool_type == second && q.page == 2) return true;
    }
    return false;
  };

  testing::WindowsProcess cli({TALLYGLASS_CLI_BINARY, "sync"}, work_,
                              {{"USERPROFILE", Utf8(world_.Profile())}},
                              testing::WindowsProcess::Console::Own);
  for (int i = 0; i < 1200 && !stalled(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(stalled()) << cli.err();
  cli.Interrupt();
  EXPECT_EQ(cli.Wait(std::chrono::seconds(60)), std::optional<int>(1)) << cli.err();
  EXPECT_THAT(cli.err(), ::testing::EndsWith(std::string("\ntallyglass-cli: cn: ") +
                                             service::kSyncCancelled + "\n"));
  EXPECT_EQ(cli.out(), "");
  EXPECT_EQ(Stored(work_, world_.types()[0]).size(),
            static_cast<size_t>(testing::WindowsWorld::kPulls));
  EXPECT_TRUE(Stored(work_, second).empty());

  world_.service().ClearFault();
  auto again = Cli({"sync", "cn"}, work_);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(json::parse(again.out)["DiffList"],
            json::parse("[{\"PoolType\":" + std::to_string(second) +
                        ",\"Count\":" + std::to_string(testing::WindowsWorld::kPulls) + "}]"));
}

}  // namespace
}  // namespace tallyglass
