#include "service/statistics/table_cache.h"

#include <algorithm>

namespace tallyglass::service {

Result<TableCache::Value> TableCache::Lookup(const std::string& dataDir, const std::string& slot,
                                             const std::string& path, const Builder& build) {
  auto forget = [&] {
    std::lock_guard lock(mu_);
    auto it = entries_.find(slot);
    if (it != entries_.end() && it->second.path == path) entries_.erase(it);
  };
  auto file = service::TableFile::Open(path);
  if (!file) {
    forget();
    return Fail(file.error());
  }
  auto identity = file->Identity();
  if (!identity) return Fail(identity.error());
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(slot);
    if (it != entries_.end() && it->second.path == path && it->second.identity == *identity) {
      TouchDirLocked(dataDir);
      return it->second.value;
    }
  }
  // Read and build outside the lock: other tables (and other directories) stay available
  // meanwhile. Two calls that miss together both build; the later store wins, both are right.
  auto bytes = file->ReadAll();
  if (!bytes) {
    forget();
    return Fail(bytes.error());
  }
  auto value = build(*bytes);
  if (!value) {
    forget();
    return Fail(value.error());
  }
  std::lock_guard lock(mu_);
  entries_[slot] = Entry{dataDir, path, *identity, *value};
  TouchDirLocked(dataDir);
  return *value;
}

void TableCache::TouchDirLocked(const std::string& dataDir) {
  auto at = std::find(dirs_.begin(), dirs_.end(), dataDir);
  if (at != dirs_.end()) {
    dirs_.splice(dirs_.begin(), dirs_, at);
    return;
  }
  dirs_.push_front(dataDir);
  while (dirs_.size() > kMaxDataDirs) {
    const std::string& gone = dirs_.back();
    std::erase_if(entries_, [&](const auto& kv) { return kv.second.dataDir == gone; });
    dirs_.pop_back();
  }
}

void TableCache::Clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
  dirs_.clear();
}

size_t TableCache::Size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

TableCache& SharedTableCache() {
  // Never destroyed: page calls may still be running on their own threads at exit.
  static TableCache* cache = new TableCache();
  return *cache;
}

}  // namespace tallyglass::service
