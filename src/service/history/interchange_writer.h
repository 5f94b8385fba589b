// The interchange file's writer: writes piece by piece, in the order the format fixes, into a
// string the caller owns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "service/history/interchange.h"

namespace tallyglass::service {

// One stored pull as it is written, with what people read beside it.
struct InterchangeRecord {
  std::uint64_t Id = 0;
  std::int64_t PoolType = 0;
  std::int64_t PoolId = 0;
  std::int64_t ItemId = 0;
  std::int64_t Timestamp = 0;
  const std::string* Name = nullptr;  // nullptr: "name" left out
  int Rank = 0;                       // 0: "rank" left out
  // Entered by hand and not confirmed yet: "manual": true and its entry id as "manual_id" (left
  // out when empty).
  const std::string* ManualEntry = nullptr;
};

// Appends a file to out: Begin, then per account BeginAccount, its Pulls and EndAccount, then End.
// The caller passes pulls by pool type, then ascending id.
class InterchangeWriter {
 public:
  explicit InterchangeWriter(std::string& out) : out_(out) {}

  void Begin(const InterchangeInfo& info);
  // timezone in whole hours; lang the language of the names ("" leaves "lang" out).
  void BeginAccount(std::uint64_t uid, std::string_view server, int timezone,
                    std::string_view lang);
  void Pull(const InterchangeRecord& record);
  void EndAccount();
  // The same, listing the ids of the account's entries made by hand and removed ("removed").
  void EndAccount(std::span<const std::string> removed);
  void End();

 private:
  std::string& out_;
  int timezone_ = 0;
  bool firstAccount_ = true;
  bool firstPull_ = true;
};

}  // namespace tallyglass::service
