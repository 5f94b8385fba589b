// History in and out through the bound methods, as the page calls them: the preview and the
// import of a small interchange file, invalid files that change nothing, the three export formats,
// and the window's way through the file dialogs, where only a path the dialog chose is ever used.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "db/records.h"
#include "db/users.h"
#include "handler/app.h"
#include "service/history/interchange_reader.h"
#include "support/db_fixture.h"

namespace tallyglass::handler {
namespace {

constexpr const char* kInfo =
    R"("info": {"export_app": "test", "export_app_version": "1", "export_timestamp": 1765950000,
               "version": "v1.0"})";

// Two accounts; the first has two pulls of one item in one second (a multi-pull), and a pull
// given by its time at the account's zone instead of a timestamp.
const std::string kFile = std::string("{") + kInfo + R"(, "gfl2": [
  {"uid": "100200300", "server": "cn", "timezone": 8, "lang": "en", "list": [
    {"pool_type": "1", "pool_id": "10", "item_id": "101", "timestamp": "1734000000"},
    {"pool_type": "1", "pool_id": "10", "item_id": "102", "timestamp": "1734000005"},
    {"pool_type": "1", "pool_id": "10", "item_id": "102", "timestamp": "1734000005"},
    {"pool_type": "3", "pool_id": "30001", "item_id": "1025", "time": "2024-12-12 18:40:00"}]},
  {"uid": "555", "server": "intl", "list": [
    {"pool_type": "3", "pool_id": "30001", "item_id": "1025", "timestamp": "1734000100"}]}]})";

// The first account's first two pulls only: one of the two equal pulls.
const std::string kOlderPart = std::string("{") + kInfo + R"(, "gfl2": [
  {"uid": "100200300", "server": "cn", "list": [
    {"pool_type": "1", "pool_id": "10", "item_id": "101", "timestamp": "1734000000"},
    {"pool_type": "1", "pool_id": "10", "item_id": "102", "timestamp": "1734000005"}]}]})";

Json Count(std::uint64_t uid, const char* server, int poolType, int inFile, int added) {
  return Json{{"uid", uid}, {"server", server}, {"poolType", poolType}, {"inFile", inFile},
              {"added", added}};
}

const Json kAllNew = Json::array({Count(100200300, "cn", 1, 3, 3), Count(100200300, "cn", 3, 1, 1),
                                  Count(555, "intl", 3, 1, 1)});

// The person at the window's dialogs: answers the paths the test gives, or closes the dialog.
class ChosenPaths : public FileDialogs {
 public:
  std::optional<std::string> ChooseSavePath(const std::string& title,
                                            const std::string& suggestedName,
                                            std::stop_token) override {
    titles.push_back(title);
    suggested = suggestedName;
    return save;
  }
  std::optional<std::string> ChooseOpenPath(const std::string& title, std::stop_token) override {
    titles.push_back(title);
    return open;
  }
  std::optional<std::string> save, open;
  std::string suggested;
  std::vector<std::string> titles;
};

std::string FromBase64(const std::string& text) {
  std::string bytes(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return "(not base64)";
  }
  bytes.resize(len);
  return bytes;
}

class TransferTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    app_ = std::make_unique<App>(*db_);
    app_->Bind(registry_);
  }
  Reply Call(const char* name, Json args) {
    return registry_.Call(std::string("handler.App.") + name, args);
  }
  std::int64_t StoredPulls() {
    auto users = db::ListUsers(*db_);
    EXPECT_TRUE(users);
    std::int64_t count = 0;
    for (const model::User& u : users ? *users : std::vector<model::User>{}) {
      auto records = db::ListUserRecords(*db_, u.Id);
      EXPECT_TRUE(records);
      count += records ? static_cast<std::int64_t>(records->size()) : 0;
    }
    return count;
  }
  std::filesystem::path Backups() { return dir_ / "backups"; }

  std::unique_ptr<App> app_;
  Registry registry_;
};

TEST_F(TransferTest, PreviewCountsAndWritesNothingThenImportAddsOnceAfterABackup) {
  Reply preview = Call("PreviewImport", {kFile});
  ASSERT_FALSE(preview.error) << *preview.error;
  EXPECT_EQ(preview.result["counts"], kAllNew);
  EXPECT_EQ(preview.result["backup"], "");
  EXPECT_EQ(StoredPulls(), 0);
  EXPECT_FALSE(std::filesystem::exists(Backups()));

  Reply imported = Call("ImportHistory", {kFile});
  ASSERT_FALSE(imported.error) << *imported.error;
  EXPECT_EQ(imported.result["counts"], kAllNew);
  EXPECT_TRUE(std::filesystem::exists(imported.result["backup"].get<std::string>()));
  EXPECT_EQ(StoredPulls(), 5);
  auto users = Call("GetUserList", Json::array());
  ASSERT_EQ(users.result.size(), 2u);

  // The same file again: everything matched, nothing added.
  Reply again = Call("ImportHistory", {kFile});
  ASSERT_FALSE(again.error);
  EXPECT_EQ(again.result["counts"],
            Json::array({Count(100200300, "cn", 1, 3, 0), Count(100200300, "cn", 3, 1, 0),
                         Count(555, "intl", 3, 1, 0)}));
  EXPECT_EQ(StoredPulls(), 5);
}

TEST_F(TransferTest, AnOlderPartFirstLeavesExactlyTheRestToAdd) {
  ASSERT_FALSE(Call("ImportHistory", {kOlderPart}).error);
  Reply preview = Call("PreviewImport", {kFile});
  ASSERT_FALSE(preview.error);
  // The second of the two equal pulls in one second is the one the store lacks.
  EXPECT_EQ(preview.result["counts"],
            Json::array({Count(100200300, "cn", 1, 3, 1), Count(100200300, "cn", 3, 1, 1),
                         Count(555, "intl", 3, 1, 1)}));
}

TEST_F(TransferTest, AnInvalidFileNamesThePlaceAndChangesNothing) {
  ASSERT_FALSE(Call("ImportHistory", {kOlderPart}).error);
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // the answer begins with this
  };
  const std::string info = std::string("{") + kInfo + ", ";
  const std::vector<Case> cases = {
      {"not JSON", "{\"info\": {", "not JSON"},
      {"no info", R"({"gfl2": []})", "info: missing"},
      {"item id with a letter",
       info + R"("gfl2": [{"uid": "1", "server": "cn", "list": [
          {"pool_type": "1", "pool_id": "10", "item_id": "1x", "timestamp": "1734000000"}]}]})",
       "gfl2[0].list[0].item_id: not a decimal number"},
      // A fault in the last pull: the valid pulls before it must not be stored either.
      {"a bad pull after good ones",
       info + R"("gfl2": [{"uid": "100200300", "server": "cn", "list": [
          {"pool_type": "1", "pool_id": "10", "item_id": "7", "timestamp": "1734009000"},
          {"pool_type": "1", "pool_id": "10", "item_id": "8", "time": "yesterday"}]}]})",
       "gfl2[0].list[1].time: not a time"},
      {"unknown server",
       info + R"("gfl2": [{"uid": "1", "server": "mars", "list": []}]})",
       "gfl2[0].server: unknown server"},
  };
  const std::string before = testing::ReadFile(dir_ / "Tallyglass.db");
  const auto backupsBefore = std::distance(std::filesystem::directory_iterator(Backups()), {});
  for (const Case& c : cases) {
    for (const char* method : {"PreviewImport", "ImportHistory"}) {
      Reply reply = Call(method, {c.content});
      ASSERT_TRUE(reply.error) << c.name << " " << method;
      EXPECT_TRUE(reply.error->starts_with(c.error))
          << c.name << " " << method << ": " << *reply.error;
      EXPECT_EQ(reply.error_id, "file") << c.name << " " << method;
      EXPECT_TRUE(reply.result.is_null());
    }
  }
  EXPECT_EQ(testing::ReadFile(dir_ / "Tallyglass.db"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Backups()), {}), backupsBefore)
      << "no backup for a file that is refused";
  EXPECT_EQ(StoredPulls(), 2);
}

TEST_F(TransferTest, ExportsEachFormatForADownload) {
  ASSERT_FALSE(Call("ImportHistory", {kFile}).error);

  Reply json = Call("ExportHistory", {"json", "en", ""});
  ASSERT_FALSE(json.error) << *json.error;
  auto file = service::ReadInterchange(json.result.get<std::string>());
  ASSERT_TRUE(file) << file.error().text;
  ASSERT_EQ(file->Accounts.size(), 2u);
  EXPECT_EQ(file->Accounts[0].List.size() + file->Accounts[1].List.size(), 5u);

  // One account by its uid, the way a person picks it.
  Reply one = Call("ExportHistory", {"json", "en", "555"});
  ASSERT_FALSE(one.error);
  auto only = service::ReadInterchange(one.result.get<std::string>());
  ASSERT_TRUE(only);
  ASSERT_EQ(only->Accounts.size(), 1u);
  EXPECT_EQ(only->Accounts[0].Uid, 555u);

  Reply csv = Call("ExportHistory", {"csv", "en", ""});
  ASSERT_FALSE(csv.error);
  EXPECT_TRUE(csv.result.get<std::string>().starts_with("\xEF\xBB\xBFuid,server,pool_type,"));

  // A workbook is binary; it travels in base64 and must arrive as the zip it is.
  Reply xlsx = Call("ExportHistory", {"xlsx", "en", ""});
  ASSERT_FALSE(xlsx.error);
  EXPECT_TRUE(FromBase64(xlsx.result.get<std::string>()).starts_with("PK\x03\x04"));

  struct Refused {
    Json args;
    const char* error;
    const char* id;
  };
  for (const Refused& r : std::vector<Refused>{
           {{"pdf", "en", ""}, "unknown export format: pdf", "exportFormat"},
           {{"json", "en", "12a"}, "uid is not a decimal number: 12a", "uid"},
           {{"json", "en", "-5"}, "uid is not a decimal number: -5", "uid"},
       }) {
    Reply reply = Call("ExportHistory", r.args);
    ASSERT_TRUE(reply.error) << r.args.dump();
    EXPECT_EQ(*reply.error, r.error);
    EXPECT_EQ(reply.error_id, r.id);
  }
}

TEST_F(TransferTest, WithoutDialogsTheFileMethodsAnswerThatTheyAreNotAvailable) {
  for (auto [name, args] : std::vector<std::pair<const char*, Json>>{
           {"ExportHistoryToFile", {"json", "en", "", "Export"}},
           {"PreviewImportFile", {"Import"}},
       }) {
    Reply reply = Call(name, args);
    ASSERT_TRUE(reply.error) << name;
    EXPECT_EQ(*reply.error, "file dialogs are not available here");
  }
}

TEST_F(TransferTest, TheWindowWritesAndReadsOnlyWhatTheDialogChose) {
  ChosenPaths person;
  app_->transfer().SetFileDialogs(&person);
  ASSERT_FALSE(Call("ImportHistory", {kFile}).error);

  // Export: the dialog offers a dated name with the format's extension; the file is written
  // where the person said.
  person.save = (dir_ / "out" / "mine.csv").string();
  std::filesystem::create_directories(dir_ / "out");
  Reply exported = Call("ExportHistoryToFile", {"csv", "en", "", "Export history"});
  ASSERT_FALSE(exported.error) << *exported.error;
  EXPECT_EQ(exported.result, *person.save);
  EXPECT_TRUE(person.suggested.starts_with("Tallyglass-") && person.suggested.ends_with(".csv"))
      << person.suggested;
  EXPECT_TRUE(testing::ReadFile(*person.save).starts_with("\xEF\xBB\xBFuid,"));
  EXPECT_EQ(person.titles.back(), "Export history");

  // Closed without a choice: null, and nothing written.
  person.save.reset();
  Reply cancelled = Call("ExportHistoryToFile", {"json", "en", "", "Export history"});
  ASSERT_FALSE(cancelled.error);
  EXPECT_TRUE(cancelled.result.is_null());
  person.open.reset();
  Reply notOpened = Call("PreviewImportFile", {"Import history"});
  ASSERT_FALSE(notOpened.error);
  EXPECT_TRUE(notOpened.result.is_null());

  // Import: the preview names the file and hands out a handle; the handle imports once.
  testing::WriteFile(dir_ / "in" / "older.json", kOlderPart);
  testing::WriteFile(dir_ / "in" / "full.json", kFile);
  person.open = (dir_ / "in" / "full.json").string();
  Reply preview = Call("PreviewImportFile", {"Import history"});
  ASSERT_FALSE(preview.error) << *preview.error;
  EXPECT_EQ(preview.result["name"], "full.json");
  EXPECT_EQ(preview.result["counts"],
            Json::array({Count(100200300, "cn", 1, 3, 0), Count(100200300, "cn", 3, 1, 0),
                         Count(555, "intl", 3, 1, 0)}));
  const std::string handle = preview.result["file"].get<std::string>();
  EXPECT_FALSE(Call("ImportHistoryFile", {handle}).error);
  Reply reused = Call("ImportHistoryFile", {handle});
  ASSERT_TRUE(reused.error);
  EXPECT_EQ(*reused.error, "no file was chosen under " + handle);
  EXPECT_EQ(reused.error_id, "noFile");

  // A handle is no path: a path the page makes up is never opened.
  const std::string before = testing::ReadFile(dir_ / "Tallyglass.db");
  for (const std::string& forged :
       {(dir_ / "in" / "older.json").string(), std::string("0"), std::string("")}) {
    Reply reply = Call("ImportHistoryFile", {forged});
    ASSERT_TRUE(reply.error) << forged;
    EXPECT_EQ(*reply.error, "no file was chosen under " + forged);
  }
  EXPECT_EQ(testing::ReadFile(dir_ / "Tallyglass.db"), before);

  // A chosen file that is not an interchange file is refused by its fault, and gets no handle.
  testing::WriteFile(dir_ / "in" / "notes.txt", "just text");
  person.open = (dir_ / "in" / "notes.txt").string();
  Reply wrong = Call("PreviewImportFile", {"Import history"});
  ASSERT_TRUE(wrong.error);
  EXPECT_TRUE(wrong.error->starts_with("line 1: this looks like a table with another header"))
      << *wrong.error;
  EXPECT_EQ(wrong.error_id, "file");

  // A chosen path that is no file, or that cannot be read, says which.
  struct Unread {
    std::filesystem::path path;
    std::string error;
    const char* id;
  };
  const std::filesystem::path gone = dir_ / "in" / "gone.json";
  for (const Unread& u : {Unread{dir_ / "in", (dir_ / "in").string() + " is a folder, not a file",
                                 "folder"},
                          Unread{gone, "cannot read " + gone.string() + ": ", "unreadable"}}) {
    person.open = u.path.string();
    Reply unread = Call("PreviewImportFile", {"Import history"});
    ASSERT_TRUE(unread.error) << u.path;
    EXPECT_TRUE(unread.error->starts_with(u.error)) << *unread.error;
    EXPECT_EQ(unread.error_id, u.id) << u.path;
  }
}

// A picture the page drew is saved where the save dialog says, whole; only a PNG is taken.
TEST_F(TransferTest, APictureIsSavedWhereTheDialogChose) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\x7f');
  std::string base64(sodium_base64_ENCODED_LEN(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(base64.data(), base64.size(), reinterpret_cast<const unsigned char*>(png.data()),
                    png.size(), sodium_base64_VARIANT_ORIGINAL);
  base64.resize(std::strlen(base64.c_str()));

  Reply noDialogs = Call("SaveImageFile", {base64, "Share"});
  ASSERT_TRUE(noDialogs.error);
  EXPECT_EQ(*noDialogs.error, "file dialogs are not available here");

  ChosenPaths person;
  app_->transfer().SetFileDialogs(&person);
  person.save = (dir_ / "banner.png").string();
  Reply saved = Call("SaveImageFile", {base64, "Share"});
  ASSERT_FALSE(saved.error) << *saved.error;
  EXPECT_EQ(saved.result, *person.save);
  EXPECT_EQ(testing::ReadFile(*person.save), png);
  EXPECT_TRUE(person.suggested.starts_with("Tallyglass-") && person.suggested.ends_with(".png"));
  EXPECT_EQ(person.titles.back(), "Share");
  EXPECT_FALSE(std::filesystem::exists(*person.save + ".part"));

  struct Refused {
    const char* name;
    std::string content;
    const char* error;
  };
  for (const Refused& r : {Refused{"not base64", "***", "the picture is not base64"},
                           Refused{"not a PNG", "aGVsbG8=", "the picture is not a PNG"}}) {
    SCOPED_TRACE(r.name);
    person.titles.clear();
    Reply refused = Call("SaveImageFile", {r.content, "Share"});
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(*refused.error, r.error);
    EXPECT_EQ(refused.error_id, "picture");
    EXPECT_TRUE(person.titles.empty()) << "no dialog for a picture that is not one";
  }

  person.save.reset();
  Reply cancelled = Call("SaveImageFile", {base64, "Share"});
  ASSERT_FALSE(cancelled.error);
  EXPECT_TRUE(cancelled.result.is_null());
}

}  // namespace
}  // namespace tallyglass::handler
