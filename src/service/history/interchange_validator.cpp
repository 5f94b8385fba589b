// The interchange file's rules on its events (see the header): which key holds what, the place
// and cause of the first refusal, and the pulls that only give a local "time", placed once their
// account's timezone is known.
#include "service/history/interchange_validator.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <type_traits>
#include <utility>

#include "service/history/interchange_keys.h"
#include "service/history/interchange_numbers.h"
#include "util/readable_text.h"

namespace tallyglass::service {

enum class InterchangeValidator::Kind : std::uint8_t {
  Null,
  Bool,
  Integer,
  BigInteger,
  Float,
  String,
  Other
};

// Values of keys we do not know are skipped whole.
enum class InterchangeValidator::Where : std::uint8_t {
  Top,
  Info,
  Accounts,
  Account,
  List,
  Record,
  Removed
};

enum class InterchangeValidator::Want : std::uint8_t {
  Top,
  Info,
  Accounts,
  Account,
  List,
  Record,  // containers
  Text,
  Integer,  // scalars
  Skip,
  Removed,  // an account's removed entries (v1.1)
  Bool,
  Entry,
};

namespace {

// The zones a file may name, in whole hours east of UTC.
constexpr int kMinTimezone = -12;
constexpr int kMaxTimezone = 14;

enum class Digits { Ok, NotDecimal, OutOfRange };

// A whole decimal number: digits only (a leading minus too when T is signed), nothing else.
template <class T>
Digits ParseDecimal(std::string_view text, T& out) {
  if (text.empty()) return Digits::NotDecimal;
  size_t start = (std::is_signed_v<T> && text[0] == '-') ? 1 : 0;
  if (start == text.size()) return Digits::NotDecimal;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return Digits::NotDecimal;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec == std::errc::result_out_of_range) return Digits::OutOfRange;
  if (ec != std::errc() || end != text.data() + text.size()) return Digits::NotDecimal;
  return Digits::Ok;
}

const char* DigitsCause(Digits d) {
  return d == Digits::OutOfRange ? "out of range" : "not a decimal number";
}

bool IsReadableVersion(std::string_view v) {
  if (!v.starts_with("v1.") || v.size() == 3) return false;
  for (char c : v.substr(3)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// ---- events ----

bool InterchangeValidator::OnNull() { return scalar(Kind::Null, {}, 0); }

bool InterchangeValidator::OnBool(bool value) { return scalar(Kind::Bool, {}, value ? 1 : 0); }

bool InterchangeValidator::OnInteger(std::int64_t value) {
  return scalar(Kind::Integer, {}, value);
}

bool InterchangeValidator::OnUnsigned(std::uint64_t value) {
  // Beyond int64 it can be no value we take as an integer.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return scalar(Kind::BigInteger, {}, 0);
  }
  return scalar(Kind::Integer, {}, static_cast<std::int64_t>(value));
}

bool InterchangeValidator::OnNumberText(std::string_view token) {
  std::int64_t v = 0;
  switch (ExactInteger(token, v)) {
    case Integral::Yes:
      return scalar(Kind::Integer, {}, v);
    case Integral::OutOfRange:
      return scalar(Kind::BigInteger, {}, 0);
    case Integral::No:
      break;
  }
  return scalar(Kind::Float, {}, 0);
}

bool InterchangeValidator::OnText(std::string_view text) { return scalar(Kind::String, text, 0); }

bool InterchangeValidator::OnOther() { return scalar(Kind::Other, {}, 0); }

bool InterchangeValidator::OnKey(std::string_view key) {
  if (skip_ > 0) return true;
  stack_.back().key = InterchangeKeyOf(key);
  return true;
}

bool InterchangeValidator::StartObject() {
  if (skip_ > 0) return ++skip_, true;
  Want want = expected();
  if (want == Want::Skip) return ++skip_, true;
  Where where;
  switch (want) {
    case Want::Top:
      where = Where::Top;
      break;
    case Want::Info:
      where = Where::Info;
      info_ = InfoSeen{};
      break;
    case Want::Account:
      where = Where::Account;
      file_.Accounts.emplace_back();
      account_ = AccountSeen{};
      break;
    case Want::Record:
      where = Where::Record;
      record_ = RecordSeen{};
      pull_ = InterchangePull{};
      break;
    default:
      return fail(place(), notA(want));
  }
  stack_.push_back(Frame{where, Key::Other, 0});
  return true;
}

bool InterchangeValidator::EndObject() {
  if (skip_ > 0) return --skip_, true;
  bool ok = finishObject();
  stack_.pop_back();
  return ok;
}

bool InterchangeValidator::StartArray() {
  if (skip_ > 0) return ++skip_, true;
  Want want = expected();
  if (want == Want::Skip) return ++skip_, true;
  if (want == Want::Removed) {
    stack_.push_back(Frame{Where::Removed, Key::Other, 0});
    return true;
  }
  if (want != Want::Accounts && want != Want::List) return fail(place(), notA(want));
  if (want == Want::Accounts) seenAccounts_ = true;
  if (want == Want::List) account_.list = true;
  stack_.push_back(Frame{want == Want::Accounts ? Where::Accounts : Where::List, Key::Other, 0});
  return true;
}

bool InterchangeValidator::EndArray() {
  if (skip_ > 0) return --skip_, true;
  stack_.pop_back();
  return true;
}

// ---- where a value stands ----

const char* InterchangeValidator::notA(Want want) {
  switch (want) {
    case Want::Top:
    case Want::Info:
    case Want::Account:
    case Want::Record:
      return "not an object";
    case Want::Accounts:
    case Want::List:
    case Want::Removed:
      return "not an array";
    case Want::Bool:
      return "not true or false";
    case Want::Entry:
    case Want::Text:
      return "not a string";
    case Want::Integer:
      return "not an integer";
    case Want::Skip:
      break;
  }
  return "unexpected";
}

InterchangeValidator::Want InterchangeValidator::expectedIn(Where where, Key key) {
  switch (where) {
    case Where::Top:
      if (key == Key::Info) return Want::Info;
      if (key == Key::Gfl2) return Want::Accounts;
      return Want::Skip;
    case Where::Info:
      switch (key) {
        case Key::ExportTimestamp:
          return Want::Integer;
        case Key::ExportApp:
        case Key::ExportAppVersion:
        case Key::Version:
          return Want::Text;
        default:
          return Want::Skip;
      }
    case Where::Account:
      switch (key) {
        case Key::List:
          return Want::List;
        case Key::Timezone:
          return Want::Integer;
        case Key::Uid:
        case Key::Server:
        case Key::Lang:
          return Want::Text;
        case Key::Removed:
          return Want::Removed;
        default:
          return Want::Skip;
      }
    case Where::Record:
      return expectedInRecord(key);
    default:
      return Want::Skip;
  }
}

InterchangeValidator::Want InterchangeValidator::expectedInRecord(Key key) {
  switch (key) {
    case Key::PoolType:
    case Key::PoolId:
    case Key::ItemId:
    case Key::Timestamp:
    case Key::Time:
    case Key::ManualId:
      return Want::Text;
    case Key::Manual:
      return Want::Bool;
    default:
      return Want::Skip;
  }
}

InterchangeValidator::Want InterchangeValidator::expected() {
  if (stack_.empty()) return Want::Top;
  Frame& f = stack_.back();
  switch (f.where) {
    case Where::Accounts:
      ++f.next;
      return Want::Account;
    case Where::List:
      ++f.next;
      return Want::Record;
    case Where::Removed:
      ++f.next;
      return Want::Entry;
    default:
      return expectedIn(f.where, f.key);
  }
}

// Only known keys lead to a place that can fail.
std::string InterchangeValidator::place(std::size_t depth) const {
  std::string out;
  depth = std::min(depth, stack_.size());
  for (std::size_t i = 0; i < depth; ++i) {
    const Frame& f = stack_[i];
    if (f.where == Where::Accounts || f.where == Where::List || f.where == Where::Removed) {
      out += '[' + std::to_string(f.next - 1) + ']';
    } else {
      if (!out.empty()) out += '.';
      out += InterchangeKeyName(f.key);
    }
  }
  return out.empty() ? "file" : out;
}

std::string InterchangeValidator::placeOfKey(Key key) const {
  std::string container = stack_.size() > 1 ? place(stack_.size() - 1) : std::string();
  std::string name(InterchangeKeyName(key));
  return container.empty() ? name : container + '.' + name;
}

bool InterchangeValidator::fail(const std::string& where, std::string_view cause) {
  error_ = where + ": " + std::string(cause);
  return false;
}

// ---- values ----

bool InterchangeValidator::scalar(Kind kind, std::string_view text, std::int64_t number) {
  if (skip_ > 0) return true;
  Want want = expected();
  if (want == Want::Skip) return true;
  if (want == Want::Text && kind != Kind::String) return fail(place(), notA(want));
  if (want == Want::Integer && kind != Kind::Integer) {
    return fail(place(), kind == Kind::BigInteger ? "out of range" : notA(want));
  }
  if (want == Want::Bool || want == Want::Entry) return handValue(want, kind, text, number);
  if (want != Want::Text && want != Want::Integer) return fail(place(), notA(want));

  Frame& f = stack_.back();
  switch (f.where) {
    case Where::Info:
      return infoValue(f.key, text, number);
    case Where::Account:
      return accountValue(f.key, text, number);
    case Where::Record:
      return recordValue(f.key, text);
    default:
      return true;
  }
}

// "manual": true or false in a pull; an element of "removed": an entry id.
bool InterchangeValidator::handValue(Want want, Kind kind, std::string_view text,
                                     std::int64_t number) {
  if (want == Want::Bool) {
    if (kind != Kind::Bool) return fail(place(), notA(want));
    record_.manual = number != 0;
    return true;
  }
  if (kind != Kind::String) return fail(place(), "not a string");
  if (!IsEntryId(text)) return fail(place(), "not an entry id (32 hexadecimal digits)");
  file_.Accounts.back().Removed.emplace_back(text);
  return true;
}

// "manual_id" of a pull.
bool InterchangeValidator::manualIdValue(std::string_view text) {
  if (!IsEntryId(text)) return fail(place(), "not an entry id (32 hexadecimal digits)");
  record_.manualId = text;
  return true;
}

// A pull entered by hand is listed beside the account's pulls, by its place among them.
void InterchangeValidator::keepManual(std::size_t index) {
  if (!record_.manual) return;
  file_.Accounts.back().Manual.push_back(InterchangeManual{index, std::move(record_.manualId)});
}

bool InterchangeValidator::infoValue(Key key, std::string_view text, std::int64_t number) {
  InterchangeInfo& info = file_.Info;
  switch (key) {
    case Key::ExportApp:
      info.ExportApp = text;
      info_.app = true;
      break;
    case Key::ExportAppVersion:
      info.ExportAppVersion = text;
      info_.appVersion = true;
      break;
    case Key::ExportTimestamp:
      if (number < 0) return fail(place(), "out of range");
      info.ExportTimestamp = number;
      info_.timestamp = true;
      break;
    case Key::Version:
      if (!IsReadableVersion(text)) {
        return fail(place(),
                    "unsupported version " + util::Quoted(text) + " (this program reads v1.x)");
      }
      info.Version = text;
      info_.version = true;
      break;
    default:
      break;
  }
  return true;
}

bool InterchangeValidator::accountValue(Key key, std::string_view text, std::int64_t number) {
  InterchangeAccount& a = file_.Accounts.back();
  switch (key) {
    case Key::Uid:
      if (auto d = ParseDecimal(text, a.Uid); d != Digits::Ok) return fail(place(), DigitsCause(d));
      account_.uid = true;
      break;
    case Key::Server:
      if (!IsKnownServer(text)) {
        return fail(place(), "unknown server " + util::Quoted(text));
      }
      a.Server = text;
      account_.server = true;
      break;
    case Key::Lang:
      a.Lang = text;
      break;
    case Key::Timezone:
      if (number < kMinTimezone || number > kMaxTimezone) return fail(place(), "out of range");
      a.Timezone = static_cast<int>(number);
      break;
    default:
      break;
  }
  return true;
}

bool InterchangeValidator::recordValue(Key key, std::string_view text) {
  std::int64_t* field = nullptr;
  bool* seen = nullptr;
  switch (key) {
    case Key::Timestamp: {
      std::uint64_t t = 0;
      auto d = ParseDecimal(text, t);
      if (d == Digits::Ok && t > static_cast<std::uint64_t>(kMaxPullTime)) d = Digits::OutOfRange;
      if (d != Digits::Ok) return fail(place(), DigitsCause(d));
      pull_.Timestamp = static_cast<std::int64_t>(t);
      record_.timestamp = true;
      return true;
    }
    case Key::Time: {
      // Only read when the pull gives no "timestamp"; the exporter writes that one first, so
      // the usual pull's "time" needs no parsing.
      if (record_.timestamp) return true;
      auto local = ParsePullTime(text, 0);
      record_.time = local ? RecordSeen::Time::Valid : RecordSeen::Time::Invalid;
      record_.localTime = local.value_or(0);
      return true;
    }
    case Key::PoolType:
      field = &pull_.PoolType;
      seen = &record_.poolType;
      break;
    case Key::PoolId:
      field = &pull_.PoolId;
      seen = &record_.poolId;
      break;
    case Key::ItemId:
      field = &pull_.ItemId;
      seen = &record_.itemId;
      break;
    case Key::ManualId:
      return manualIdValue(text);
    default:
      return true;
  }
  if (auto d = ParseDecimal(text, *field); d != Digits::Ok) return fail(place(), DigitsCause(d));
  *seen = true;
  return true;
}

// ---- what a closed object must have held ----

bool InterchangeValidator::finishObject() {
  switch (stack_.back().where) {
    case Where::Top:
      if (!seenInfo_) return fail("info", "missing");
      if (!seenAccounts_) return fail("gfl2", "missing");
      return true;
    case Where::Info:
      return finishInfo();
    case Where::Account:
      return finishAccount();
    case Where::Record:
      return finishRecord();
    default:
      return true;
  }
}

bool InterchangeValidator::finishInfo() {
  seenInfo_ = true;
  for (auto [seen, key] : {std::pair{info_.app, Key::ExportApp},
                           {info_.appVersion, Key::ExportAppVersion},
                           {info_.timestamp, Key::ExportTimestamp},
                           {info_.version, Key::Version}}) {
    if (!seen) return fail(placeOfKey(key), "missing");
  }
  return true;
}

bool InterchangeValidator::finishRecord() {
  for (auto [seen, key] : {std::pair{record_.poolType, Key::PoolType},
                           {record_.poolId, Key::PoolId},
                           {record_.itemId, Key::ItemId}}) {
    if (!seen) return fail(placeOfKey(key), "missing");
  }
  auto& list = file_.Accounts.back().List;
  if (!record_.timestamp) {
    switch (record_.time) {
      case RecordSeen::Time::Absent:
        return fail(placeOfKey(Key::Timestamp), "missing");
      case RecordSeen::Time::Invalid:
        return fail(placeOfKey(Key::Time), "not a time of the form YYYY-MM-DD HH:MM:SS");
      case RecordSeen::Time::Valid:
        // Needs the account's timezone, which may still come after the list.
        pull_.Timestamp = record_.localTime;
        account_.timeOnly.push_back(list.size());
        break;
    }
  }
  keepManual(list.size());
  list.push_back(pull_);
  return true;
}

bool InterchangeValidator::finishAccount() {
  for (auto [seen, key] : {std::pair{account_.uid, Key::Uid},
                           {account_.server, Key::Server},
                           {account_.list, Key::List}}) {
    if (!seen) return fail(placeOfKey(key), "missing");
  }
  InterchangeAccount& a = file_.Accounts.back();
  if (account_.timeOnly.empty()) return true;
  std::string at = place(stack_.size() - 1);
  if (!a.Timezone) {
    return fail(at + ".timezone", "missing (needed by the time of " + at + ".list[" +
                                      std::to_string(account_.timeOnly.front()) + "])");
  }
  for (std::size_t i : account_.timeOnly) {
    std::int64_t t = a.List[i].Timestamp - std::int64_t{*a.Timezone} * 3600;
    if (t < 0 || t > kMaxPullTime) {
      return fail(at + ".list[" + std::to_string(i) + "].time", "out of range");
    }
    a.List[i].Timestamp = t;
  }
  return true;
}

}  // namespace tallyglass::service
