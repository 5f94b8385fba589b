// The interchange file's rules, applied to its JSON as a stream of events. Whichever parser reads
// a file (interchange_simdjson, interchange_streaming) hands the validator every key, value and
// container in document order; the validator builds the model as they come, so that a file of
// 100,000 pulls never becomes a tree, and stops at the first value the file may not hold with its
// place and cause ("gfl2[0].list[17].item_id: not a decimal number", "info: missing"). One
// validator behind every parser is what keeps their answers the same, down to the words.
// One validator per file read; not for use by several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/history/interchange.h"
#include "service/history/interchange_keys.h"

namespace tallyglass::service {

class InterchangeValidator {
 public:
  // Defined beside the rules that use them, in the .cpp; nothing outside it needs their values.
  enum class Kind : std::uint8_t;   // what a scalar value is
  enum class Where : std::uint8_t;  // what a container being read is
  using Key = InterchangeKey;
  enum class Want : std::uint8_t;   // what the value that comes next must be

  // Each event answers false when the file is refused: error() then holds the place and the
  // cause, and the parser stops. A parser gives a value only once it knows the value is JSON.
  bool OnNull();
  bool OnBool(bool value);
  bool OnInteger(std::int64_t value);
  bool OnUnsigned(std::uint64_t value);  // beyond int64 it is out of range as an integer
  // A number other than a plain integer (a fraction, an exponent, more digits than int64 holds),
  // by its token: an integral one counts as an integer whatever its notation.
  bool OnNumberText(std::string_view token);
  bool OnText(std::string_view text);
  bool OnOther();  // a value no JSON text holds (the streaming parser's binary values)
  bool OnKey(std::string_view key);
  bool StartObject();
  bool EndObject();
  bool StartArray();
  bool EndArray();

  const std::string& error() const { return error_; }
  // The file read, once the top object has ended without an error.
  InterchangeFile TakeFile() { return std::move(file_); }

 private:
  struct Frame {
    Where where;
    Key key;           // objects: the key whose value comes next
    std::size_t next;  // arrays: the index of the next element
  };
  struct InfoSeen {
    bool app = false, appVersion = false, timestamp = false, version = false;
  };
  struct AccountSeen {
    bool uid = false, server = false, list = false;
    std::vector<std::size_t> timeOnly;  // pulls that gave "time" and no "timestamp"
  };
  struct RecordSeen {
    bool poolType = false, poolId = false, itemId = false, timestamp = false;
    bool manual = false;
    std::string manualId;
    enum class Time { Absent, Valid, Invalid } time = Time::Absent;
    std::int64_t localTime = 0;  // "time" read as if it were UTC
  };

  static const char* notA(Want want);
  static Want expectedIn(Where where, Key key);
  static Want expectedInRecord(Key key);
  Want expected();
  std::string place(std::size_t depth = std::string::npos) const;
  std::string placeOfKey(Key key) const;
  bool fail(const std::string& where, std::string_view cause);
  bool scalar(Kind kind, std::string_view text, std::int64_t number);
  bool handValue(Want want, Kind kind, std::string_view text, std::int64_t number);
  bool manualIdValue(std::string_view text);
  void keepManual(std::size_t index);
  bool infoValue(Key key, std::string_view text, std::int64_t number);
  bool accountValue(Key key, std::string_view text, std::int64_t number);
  bool recordValue(Key key, std::string_view text);
  bool finishObject();
  bool finishInfo();
  bool finishRecord();
  bool finishAccount();

  InterchangeFile file_;
  std::string error_;
  std::vector<Frame> stack_;
  int skip_ = 0;  // depth inside a value that is skipped
  bool seenInfo_ = false;
  bool seenAccounts_ = false;
  InfoSeen info_;
  AccountSeen account_;
  RecordSeen record_;
  InterchangePull pull_;
};

}  // namespace tallyglass::service
