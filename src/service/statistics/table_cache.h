// The process-wide cache of decoded game tables. A statistics request needs five tables, one of
// them the language table of some megabytes; decoding them on every click would be felt. So the
// lookups keep what they built from each file together with the file's identity (device, inode,
// size, modification time in nanoseconds) and check that identity on every call: a changed,
// replaced or removed file is read again by the very next call, an unchanged one is not.
//
// Only the tables of the data directories in use are kept: at most kMaxDataDirs directories (the
// most recently asked for), and per directory one language table, the one last chosen. Safe for
// concurrent calls; values are immutable and shared, so a caller may keep one after it was evicted.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "service/statistics/table_data.h"
#include "util/result.h"

namespace tallyglass::service {

class TableCache {
 public:
  // One CN client and one overseas client, each with its own data directory.
  static constexpr size_t kMaxDataDirs = 2;

  using Value = std::shared_ptr<const void>;
  using Builder = std::function<Result<Value>(std::string_view fileBytes)>;

  // The value cached for slot when it was built from the file now at path; otherwise reads the
  // file, builds the value from its bytes and keeps it under slot (replacing what was there).
  // A slot names one use of one file, or of one of several exclusive files (the language table
  // of a directory). Errors of opening, reading and building come back unchanged.
  Result<Value> Lookup(const std::string& dataDir, const std::string& slot, const std::string& path,
                       const Builder& build);

  // Forgets everything (tests and benchmarks measure cold calls with it).
  void Clear();
  size_t Size() const;

 private:
  struct Entry {
    std::string dataDir;
    std::string path;
    service::FileIdentity identity;
    Value value;
  };

  void TouchDirLocked(const std::string& dataDir);

  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;  // by slot; guarded by mu_
  std::list<std::string> dirs_;           // data dirs in use, most recent first; guarded by mu_
};

// The one cache of the process.
TableCache& SharedTableCache();

// Typed front of TableCache::Lookup: build(bytes) answers Result<T>.
template <class T, class F>
Result<std::shared_ptr<const T>> CachedTable(const std::string& dataDir, const std::string& slot,
                                             const std::string& path, F&& build) {
  auto value = SharedTableCache().Lookup(dataDir, slot, path,
                                         [&](std::string_view bytes) -> Result<TableCache::Value> {
                                           Result<T> built = build(bytes);
                                           if (!built) return Fail(built.error());
                                           return std::make_shared<const T>(std::move(*built));
                                         });
  if (!value) return Fail(value.error());
  return std::static_pointer_cast<const T>(*value);
}

}  // namespace tallyglass::service
