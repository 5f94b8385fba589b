// One pull. Stored in table `record`; never sent to the page.
#pragma once

#include <cstdint>

namespace tallyglass::model {

struct Record {
  std::uint64_t Id = 0;        // pull time followed by a three-digit sequence within that second
  std::int64_t UserId = 0;     // Id of the owning User
  std::int64_t PoolType = 0;   // pool type the record was fetched under
  std::int64_t PoolId = 0;     // banner id as the record service reports it
  std::int64_t ItemId = 0;     // item obtained
  std::int64_t Timestamp = 0;  // pull time, Unix seconds

  bool operator==(const Record&) const = default;
};

}  // namespace tallyglass::model
