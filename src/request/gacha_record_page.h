// One page of an account's pull history as the record service lists it, decoded: the plain data
// that the page's readers (gacha_record_list.h, gacha_record_page_reader.h) give and the
// synchronisation stores. Plain data: safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallyglass::request {

// One pull as the service lists it.
struct GachaRecord {
  std::int64_t PoolId = 0;          // "pool_id"
  std::int64_t ItemId = 0;          // "item"
  std::int64_t GachaTimestamp = 0;  // "time", Unix seconds

  bool operator==(const GachaRecord&) const = default;
};

// The page: "data" of a successful envelope.
struct GachaRecordListData {
  std::vector<GachaRecord> RecordList;  // "list"
  std::string Next;                     // "next": empty or absent on the last page
};

}  // namespace tallyglass::request
