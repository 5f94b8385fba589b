// A full disk in the middle of a synchronisation or an import: the step rolls back whole, the
// page is told that the disk is full, nothing half stored remains, and once there is room again
// the same step completes. The disk is a small tmpfs the test mounts (as root, as in CI) and
// fills with a file, leaving a given number of bytes free.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "db/database.h"
#include "db/records.h"
#include "db/users.h"
#include "fake_record_service.h"
#include "gamedata/table_writer.h"
#include "handler/app.h"
#include "platform/path.h"
#include "proto/GachaTypeListData.pb.h"
#include "service/acquisition/discovery.h"
#include "service/history/export.h"
#include "service/acquisition/sync.h"
#include "support/game_log.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

namespace fs = std::filesystem;

class SmallDisk {
 public:
  SmallDisk() {
    if (::mount("tallyglass-test", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=8m,mode=0755") == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const fs::path& path() const { return dir_.path(); }

  // Takes all free space but about `room` bytes.
  void Fill(off_t room) {
    int fd = ::open((path() / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    static const std::string chunk(1 << 16, '\0');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, chunk.data(), chunk.size())) > 0;) size += n;
    ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, size - room)), 0);
    ::close(fd);
  }
  void Free() { fs::remove(path() / "filler"); }

 private:
  testing::TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

// What a rolled-back step must leave: a whole file and no journal of it.
void ExpectWholeAndSettled(const fs::path& db) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
  sqlite3_finalize(s);
  sqlite3_close(raw);
  std::error_code ec;
  EXPECT_FALSE(fs::exists(db.string() + "-journal", ec) &&
               fs::file_size(db.string() + "-journal", ec) > 0)
      << "a journal is left";
  EXPECT_FALSE(fs::exists(db.string() + "-wal", ec) && fs::file_size(db.string() + "-wal", ec) > 0);
}

size_t Count(db::Database& db, std::uint64_t uid, std::int64_t poolType) {
  auto user = db::FindUser(db, uid, "cn");
  if (!user || !*user) return 0;
  auto stored = db::ListRecords(db, (*user)->Id, poolType);
  return stored ? stored->size() : 0;
}

TEST(FullDisk, ASynchronisationRollsBackSaysSoAndCompletesOnceThereIsRoom) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why();
  testing::TempDir world, profile;
  const auto gameData = world / "Games/GF2/GF2_Data";
  GachaTypeListData types;
  for (std::int64_t t : {1, 3}) types.add_units()->set_id(t);
  gamedata::WriteTable((gameData / "LocalCache/Data").string(), "", types);
  const std::string token = "full-disk-token";
  fake::FakeRecordService service(token, 50);
  ASSERT_GT(service.Start(), 0);
  service.SetHistory(1, fake::GeneratePulls(40, 1));
  service.SetHistory(3, fake::GeneratePulls(40, 3, 1700000000, 3001));
  testing::ScopedEnv env;
  env.Set("USERPROFILE", profile.path().string());
  testing::WriteFile(
      profile.path() / platform::PathFromUtf8(service::GameLogPath(service::GameClient::CN)),
      testing::CnPlayerLog(gameData.string(), service.Url(), token, 8080));

  const fs::path file = disk.path() / "Tallyglass.db";
  auto db = db::Database::Open(file.string());
  ASSERT_TRUE(db) << db.error().text;
  handler::App app(**db);
  auto first = app.sync().SyncRecordsCN();
  ASSERT_TRUE(first) << first.error().text;

  // Four thousand new pulls need far more pages than the disk has room for.
  service.AddNewPulls(3, fake::GeneratePulls(4000, 33, 1760000000, 3002));
  disk.Fill(16 * 1024);
  auto full = app.sync().SyncRecordsCN();
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().text, service::kDiskFull);
  EXPECT_EQ(full.error().kind, ErrorKind::Full);
  EXPECT_EQ(Count(**db, 8080, 1), 40u);
  EXPECT_EQ(Count(**db, 8080, 3), 40u) << "a part of the batch was stored";
  ExpectWholeAndSettled(file);

  disk.Free();
  auto again = app.sync().SyncRecordsCN();
  ASSERT_TRUE(again) << again.error().text;
  ASSERT_EQ(again->DiffList.size(), 1u);
  EXPECT_EQ(again->DiffList[0], (service::SyncDiff{3, 4000}));
  EXPECT_EQ(Count(**db, 8080, 3), 4040u);
  ExpectWholeAndSettled(file);
}

TEST(FullDisk, AnImportRollsBackSaysSoAndCompletesOnceThereIsRoom) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why();
  // The file: five thousand pulls of an account the store does not hold, as the program
  // exports them.
  testing::TempDir elsewhere;
  std::string content;
  {
    auto source = db::Database::Open((elsewhere / "Tallyglass.db").string());
    ASSERT_TRUE(source);
    auto id = db::InsertUser(**source, model::User{0, 4242, "cn", "", ""});
    ASSERT_TRUE(id);
    std::vector<model::Record> rows;
    for (std::int64_t i = 0; i < 5000; ++i) {
      rows.push_back({static_cast<std::uint64_t>(1650000000 + i) * 1000, *id, 1, 1001,
                      10001 + i % 5, 1650000000 + i});
    }
    ASSERT_TRUE(db::InsertRecords(**source, rows));
    auto bytes = service::ExportBytes(**source, {});
    ASSERT_TRUE(bytes) << bytes.error().text;
    content = std::move(*bytes);
  }

  const fs::path file = disk.path() / "Tallyglass.db";
  auto db = db::Database::Open(file.string());
  ASSERT_TRUE(db) << db.error().text;
  auto owner = db::InsertUser(**db, model::User{0, 1234, "cn", "", ""});
  ASSERT_TRUE(owner);
  std::vector<model::Record> mine;
  for (std::int64_t i = 0; i < 100; ++i) {
    mine.push_back({static_cast<std::uint64_t>(1700000000 + i) * 1000, *owner, 1, 1001, 10001,
                    1700000000 + i});
  }
  ASSERT_TRUE(db::InsertRecords(**db, mine));
  handler::App app(**db);

  struct Case {
    const char* where;
    off_t room;
  };
  const auto size = static_cast<off_t>(fs::file_size(file));
  const Case cases[] = {
      {"in the backup taken first", 4 * 1024},
      {"in the import's transaction, after the backup", size + 48 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    disk.Fill(c.room);
    auto full = app.transfer().ImportHistory(content);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().text, service::kDiskFull);
    EXPECT_EQ(Count(**db, 4242, 1), 0u) << "a part of the import was stored";
    auto users = db::ListUsers(**db);
    ASSERT_TRUE(users);
    EXPECT_EQ(users->size(), 1u);
    EXPECT_EQ(Count(**db, 1234, 1), 100u);
    ExpectWholeAndSettled(file);
    // A backup cut short is no backup, and takes no room.
    for (const auto& entry : fs::recursive_directory_iterator(disk.path())) {
      EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
    }
    disk.Free();
  }

  auto imported = app.transfer().ImportHistory(content);
  ASSERT_TRUE(imported) << imported.error().text;
  EXPECT_EQ(Count(**db, 4242, 1), 5000u);
  EXPECT_EQ(Count(**db, 1234, 1), 100u);
  ExpectWholeAndSettled(file);
}

}  // namespace
}  // namespace tallyglass
