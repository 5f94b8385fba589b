// The interchange file a player imports (`tallyglass-cli import`, the page's import): bytes from
// anywhere, read and validated by ReadInterchange and, when valid, merged into a store.
//
// Beyond not crashing: ReadInterchange answers exactly what the streaming parser alone answers,
// whichever of its faster parsers reads the text (each hands what it is unsure of to the next);
// a refusal is one readable line, whatever bytes the file holds.
// A file that reads is written back by InterchangeWriter to a text that reads
// to the same file, and whose own rewrite is the same text. A valid file of a few thousand pulls
// at most is also imported into an empty store (a database file in a scratch folder, emptied
// before each input): every pull of the file is added, the store holds exactly what was added per
// account and pool type, the same file again adds nothing, and the preview then answers the same
// as that second import. An import that fails leaves the store empty.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "check.h"
#include "db/database.h"
#include "db/records.h"
#include "db/users.h"
#include "service/history/import.h"
#include "service/history/interchange_reader.h"
#include "service/history/interchange_writer.h"

namespace {

using namespace tallyglass;

// Larger files only go through the reader: a merge costs per pull, and the reader is the part
// that sees the most shapes.
constexpr std::size_t kMaxMergedPulls = 4000;

std::string Write(const service::InterchangeFile& file) {
  std::string out;
  service::InterchangeWriter writer(out);
  writer.Begin(file.Info);
  for (const auto& account : file.Accounts) {
    writer.BeginAccount(account.Uid, account.Server,
                        account.Timezone.value_or(service::ServerTimezone(account.Server)),
                        account.Lang);
    std::size_t hand = 0;
    for (std::size_t k = 0; k < account.List.size(); ++k) {
      const auto& p = account.List[k];
      const std::string* entry = nullptr;
      if (hand < account.Manual.size() && account.Manual[hand].Index == k) {
        entry = &account.Manual[hand++].Entry;
      }
      writer.Pull(
          service::InterchangeRecord{0, p.PoolType, p.PoolId, p.ItemId, p.Timestamp, {}, 0, entry});
    }
    writer.EndAccount(account.Removed);
  }
  writer.End();
  return out;
}

bool SameFile(const service::InterchangeFile& a, const service::InterchangeFile& b) {
  if (a.Info.ExportApp != b.Info.ExportApp || a.Info.ExportAppVersion != b.Info.ExportAppVersion ||
      a.Info.ExportTimestamp != b.Info.ExportTimestamp || a.Info.Version != b.Info.Version ||
      a.Accounts.size() != b.Accounts.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Accounts.size(); ++i) {
    const auto& x = a.Accounts[i];
    const auto& y = b.Accounts[i];
    // The rewrite always names the timezone: the one the file named, or the server's.
    if (x.Uid != y.Uid || x.Server != y.Server || x.Lang != y.Lang || x.List != y.List ||
        x.Manual != y.Manual || x.Removed != y.Removed ||
        x.Timezone.value_or(service::ServerTimezone(x.Server)) != y.Timezone) {
      return false;
    }
  }
  return true;
}

db::Database& Store() {
  static db::Database* store = [] {
    // The import's log lines go to standard output when no log file is set up; not wanted here.
    std::fflush(stdout);
    if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDOUT_FILENO);
    std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    static std::string dir = (base / "tallyglass-fuzz-import-XXXXXX").string();
    if (!::mkdtemp(dir.data())) std::abort();
    // Gone when the run ends; a crash leaves it for a look.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    auto opened = db::Database::Open(dir + "/Tallyglass.db");
    if (!opened) std::abort();
    return opened->release();
  }();
  return *store;
}

// Every table an import writes that decides what the next one adds: an entry removed by one
// input (kept by its id alone, whoever's it was) would otherwise keep a later input's pull with
// that id out of the store.
void Empty(db::Database& db) {
  auto conn = db.Acquire();
  FUZZ_CHECK(conn.has_value());
  FUZZ_CHECK((*conn)
                 ->Exec("DELETE FROM `record`; DELETE FROM `user`; DELETE FROM `manual_pull`; "
                        "DELETE FROM `removed_pull`")
                 .has_value());
}

// (uid, server, pool type) → records stored.
using Tally = std::map<std::tuple<std::uint64_t, std::string, std::int64_t>, std::int64_t>;

Tally StoredTally(db::Database& db) {
  Tally tally;
  auto users = db::ListUsers(db);
  FUZZ_CHECK(users.has_value());
  for (const auto& u : *users) {
    auto records = db::ListUserRecords(db, u.Id);
    FUZZ_CHECK(records.has_value());
    for (const auto& r : *records) ++tally[{u.Uid, u.GameServer, r.PoolType}];
  }
  return tally;
}

void Merge(const service::InterchangeFile& file) {
  db::Database& db = Store();
  Empty(db);
  auto first = service::ImportInterchange(db, file);
  if (!first) {
    // All or nothing.
    FUZZ_CHECK(StoredTally(db).empty());
    return;
  }
  Tally added;
  for (const auto& c : first->Counts) {
    FUZZ_CHECK(c.Added == c.InFile);  // nothing was stored to match a pull with
    if (c.Added > 0) added[{c.Uid, c.Server, c.PoolType}] += c.Added;
  }
  FUZZ_CHECK(StoredTally(db) == added);

  auto second = service::ImportInterchange(db, file);
  FUZZ_CHECK(second.has_value());
  FUZZ_CHECK(second->Counts.size() == first->Counts.size());
  for (std::size_t i = 0; i < second->Counts.size(); ++i) {
    service::ImportCount expected = first->Counts[i];
    expected.Added = 0;
    FUZZ_CHECK(second->Counts[i] == expected);
  }
  FUZZ_CHECK(StoredTally(db) == added);
  auto preview = service::PreviewImport(db, file);
  FUZZ_CHECK(preview.has_value());
  FUZZ_CHECK(preview->Counts == second->Counts);
}

// Every parser gives the answer the streaming parser alone gives: the same file or the same words.
void SameAnswer(const Result<service::InterchangeFile>& a,
                const Result<service::InterchangeFile>& b) {
  FUZZ_CHECK(a.has_value() == b.has_value());
  if (!a) {
    if (a.error().text != b.error().text) {
      std::fprintf(stderr, "parsers differ: \"%s\" against \"%s\"\n", a.error().text.c_str(),
                   b.error().text.c_str());
    }
    FUZZ_CHECK(a.error().text == b.error().text);
    return;
  }
  FUZZ_CHECK(a->Info.ExportApp == b->Info.ExportApp && a->Accounts.size() == b->Accounts.size());
  for (std::size_t i = 0; i < a->Accounts.size(); ++i) {
    const auto& x = a->Accounts[i];
    const auto& y = b->Accounts[i];
    FUZZ_CHECK(x.Uid == y.Uid && x.Server == y.Server && x.Timezone == y.Timezone &&
               x.Lang == y.Lang && x.List == y.List && x.Manual == y.Manual &&
               x.Removed == y.Removed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto file = service::ReadInterchange(bytes);
  auto reference = service::ReadInterchangeWith(bytes, service::InterchangeParser::Streaming);
  SameAnswer(file, reference);
  SameAnswer(service::ReadInterchangeWith(bytes, service::InterchangeParser::Simdjson), reference);
  if (!file) {
    if (!ReadableMessage(file.error().text)) {
      std::fprintf(stderr, "unreadable error: %s\n", file.error().text.c_str());
    }
    FUZZ_CHECK(ReadableMessage(file.error().text));
    return 0;
  }
  const std::string written = Write(*file);
  auto again = service::ReadInterchange(written);
  if (!again) std::fprintf(stderr, "the rewrite does not read: %s\n", again.error().text.c_str());
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(SameFile(*file, *again));
  FUZZ_CHECK(Write(*again) == written);

  std::size_t pulls = 0;
  for (const auto& a : file->Accounts) pulls += a.List.size();
  if (pulls <= kMaxMergedPulls) Merge(*file);
  return 0;
}
