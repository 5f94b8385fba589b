#include "service/history/interchange_reader.h"

#include <charconv>
#include <cinttypes>
#include <limits>
#include <map>
#include <optional>

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "util/readable_text.h"

namespace tallyglass::service {
namespace {

// The zones a file may name, in whole hours east of UTC.
constexpr int kMinTimezone = -12;
constexpr int kMaxTimezone = 14;

// ---- numbers as the file writes them ----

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

// A JSON number token exactly as the grammar writes it:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

enum class Integral { Yes, OutOfRange, No };

// Whether a number token (IsJsonNumber) is an integer, as JSON Schema counts one: any number whose
// fractional part is zero, however it is written (8, 8.0, 8e0, 0.8e1), decided on its digits,
// not on a double that rounds. An integer beyond int64 is out of range.
Integral ExactInteger(std::string_view t, std::int64_t& out) {
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) t.remove_prefix(1);
  std::string digits;
  std::size_t i = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') digits += t[i++];
  std::int64_t exponent = 0;
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      digits += t[i];
      --exponent;
    }
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    const bool down = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::int64_t e = 0;
    // Beyond a million the exponent's size no longer changes the verdict.
    for (; i < t.size(); ++i) e = std::min<std::int64_t>(e * 10 + (t[i] - '0'), 1'000'000);
    exponent += down ? -e : e;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    out = 0;
    return Integral::Yes;
  }
  digits.erase(0, first);
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent < 0) return Integral::No;
  if (static_cast<std::int64_t>(digits.size()) + exponent > 19) return Integral::OutOfRange;
  digits.append(static_cast<std::size_t>(exponent), '0');
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return Integral::OutOfRange;
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return Integral::OutOfRange;
  out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return Integral::Yes;
}

// The streaming parser's message with the text it quotes ("last read: '…'") escaped and cut: a
// token can be megabytes long and hold any byte.
std::string ReadableParseError(std::string_view what) {
  constexpr std::string_view kLastRead = "last read: '";
  std::size_t at = what.find(kLastRead);
  if (at == std::string_view::npos) return util::Readable(what, 300);
  at += kLastRead.size();
  // The token ends at the last quote, before "; expected …" when that follows.
  std::size_t end = what.rfind("'; expected");
  if (end == std::string_view::npos || end < at) end = what.rfind('\'');
  if (end == std::string_view::npos || end < at) end = what.size();
  return util::Readable(what.substr(0, at), 200) +
         util::Readable(what.substr(at, end - at), util::kExcerptChars) +
         util::Readable(what.substr(end), 200);
}

// ---- the reader ----

using Json = nlohmann::json;

// What a container being read is. Values of keys we do not know are skipped whole.
enum class Where { Top, Info, Accounts, Account, List, Record, Removed };

// The keys the reader knows, anywhere in the file; any other is Other.
enum class Key {
  Other,
  Info,
  Gfl2,  // top
  ExportApp,
  ExportAppVersion,
  ExportTimestamp,
  Version,  // info
  Uid,
  Server,
  Timezone,
  Lang,
  List,  // account
  PoolType,
  PoolId,
  ItemId,
  Timestamp,
  Time,  // pull
  Manual,
  ManualId,
  Removed,  // pulls entered by hand (v1.1)
};

constexpr std::array<std::pair<Key, std::string_view>, 19> kKeys = {{
    {Key::Info, "info"},
    {Key::Gfl2, "gfl2"},
    {Key::ExportApp, "export_app"},
    {Key::ExportAppVersion, "export_app_version"},
    {Key::ExportTimestamp, "export_timestamp"},
    {Key::Version, "version"},
    {Key::Uid, "uid"},
    {Key::Server, "server"},
    {Key::Timezone, "timezone"},
    {Key::Lang, "lang"},
    {Key::List, "list"},
    {Key::PoolType, "pool_type"},
    {Key::PoolId, "pool_id"},
    {Key::ItemId, "item_id"},
    {Key::Timestamp, "timestamp"},
    {Key::Time, "time"},
    {Key::Manual, "manual"},
    {Key::ManualId, "manual_id"},
    {Key::Removed, "removed"},
}};

// Every pull has eight keys: the size and a letter pick the one name each could be, so a key
// costs at most one comparison.
constexpr Key KeyOf(std::string_view text) {
  auto either = [&](std::string_view name, Key key) { return text == name ? key : Key::Other; };
  switch (text.size()) {
    case 3:
      return either("uid", Key::Uid);
    case 4:
      switch (text[0]) {
        case 'i':
          return either("info", Key::Info);
        case 'g':
          return either("gfl2", Key::Gfl2);
        case 'l':
          return text[1] == 'a' ? either("lang", Key::Lang) : either("list", Key::List);
        case 't':
          return either("time", Key::Time);
        default:
          return Key::Other;
      }
    case 6:
      return text[0] == 'm' ? either("manual", Key::Manual) : either("server", Key::Server);
    case 7:
      switch (text[0]) {
        case 'v':
          return either("version", Key::Version);
        case 'p':
          return either("pool_id", Key::PoolId);
        case 'i':
          return either("item_id", Key::ItemId);
        case 'r':
          return either("removed", Key::Removed);
        default:
          return Key::Other;
      }
    case 8:
      return either("timezone", Key::Timezone);
    case 9:
      switch (text[0]) {
        case 'p':
          return either("pool_type", Key::PoolType);
        case 'm':
          return either("manual_id", Key::ManualId);
        default:
          return either("timestamp", Key::Timestamp);
      }
    case 10:
      return either("export_app", Key::ExportApp);
    case 16:
      return either("export_timestamp", Key::ExportTimestamp);
    case 18:
      return either("export_app_version", Key::ExportAppVersion);
    default:
      return Key::Other;
  }
}

// Every name of the table is found by KeyOf, and as its own key.
static_assert([] {
  for (const auto& [key, name] : kKeys) {
    if (KeyOf(name) != key) return false;
  }
  return true;
}());

std::string_view NameOf(Key key) {
  for (const auto& [k, name] : kKeys) {
    if (k == key) return name;
  }
  return "?";
}

// Validates while the parser reads, building the model directly: a file of 100,000 pulls never
// becomes a tree. The first problem stops the parser with its place and cause.
class Reader final : public nlohmann::json_sax<Json> {
 public:
  InterchangeFile file;
  std::string error;  // set when a handler stopped the parser

  bool null() override { return scalar(Kind::Null, {}, 0); }
  bool boolean(bool v) override { return scalar(Kind::Bool, {}, v ? 1 : 0); }
  bool number_integer(number_integer_t v) override {
    ++numbers_;
    return scalar(Kind::Integer, {}, v);
  }
  bool number_unsigned(number_unsigned_t v) override {
    ++numbers_;
    // Beyond int64 it can be no value we take as an integer.
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return scalar(Kind::BigInteger, {}, 0);
    }
    return scalar(Kind::Integer, {}, static_cast<std::int64_t>(v));
  }
  bool number_float(number_float_t, const string_t& token) override {
    std::string_view text = token;
    if (auto o = overflowed.find(numbers_); o != overflowed.end()) text = o->second;
    ++numbers_;
    return OnNumberText(text);
  }
  // A number other than a plain integer (a fraction, an exponent, more digits than int64 holds),
  // by its token: an integral one counts as an integer whatever its notation.
  bool OnNumberText(std::string_view token) {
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

  // For the streaming parser, which cannot hold a number beyond a double's range: the tokens of
  // such numbers by their place among the file's numbers (0 the first), read from a copy in which
  // they stand as zeros.
  std::map<std::size_t, std::string> overflowed;
  bool overflow = false;  // the parser stopped at such a number
  std::size_t endAt = 0;  // where the parser stopped at an error, in bytes read
  bool string(string_t& v) override { return OnText(v); }
  bool binary(binary_t&) override { return scalar(Kind::Other, {}, 0); }

  bool start_object(std::size_t) override {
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
        file.Accounts.emplace_back();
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

  bool key(string_t& k) override { return OnKey(k); }
  bool OnKey(std::string_view k) {
    if (skip_ > 0) return true;
    stack_.back().key = KeyOf(k);
    return true;
  }
  // A string value, from either parser.
  bool OnText(std::string_view v) { return scalar(Kind::String, v, 0); }

  bool end_object() override {
    if (skip_ > 0) return --skip_, true;
    bool ok = finishObject();
    stack_.pop_back();
    return ok;
  }

  bool start_array(std::size_t) override {
    if (skip_ > 0) return ++skip_, true;
    Want want = expected();
    if (want == Want::Skip) return ++skip_, true;
    if (want == Want::Removed) return startRemoved();
    if (want != Want::Accounts && want != Want::List) return fail(place(), notA(want));
    if (want == Want::Accounts) seenAccounts_ = true;
    if (want == Want::List) account_.list = true;
    stack_.push_back(Frame{want == Want::Accounts ? Where::Accounts : Where::List, Key::Other, 0});
    return true;
  }

  bool end_array() override {
    if (skip_ > 0) return --skip_, true;
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    endAt = position;
    // A number beyond a double's range is JSON all the same (its value is judged by its token).
    if (e.id == 406) overflow = true;
    if (error.empty()) {
      std::string_view what = e.what();
      // "[json.exception.parse_error.101] parse error at line 3, column 7: …"
      if (auto at = what.find("] "); at != std::string_view::npos) what.remove_prefix(at + 2);
      error = "not JSON: " + ReadableParseError(what);
    }
    return false;
  }

 private:
  enum class Kind { Null, Bool, Integer, BigInteger, Float, String, Other };
  enum class Want {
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

  static const char* notA(Want want) {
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

  // What the value that comes next must be, by where it stands.
  Want expected() {
    if (stack_.empty()) return Want::Top;
    Frame& f = stack_.back();
    switch (f.where) {
      case Where::Top:
        if (f.key == Key::Info) return Want::Info;
        if (f.key == Key::Gfl2) return Want::Accounts;
        return Want::Skip;
      case Where::Info:
        switch (f.key) {
          case Key::ExportTimestamp:
            return Want::Integer;
          case Key::ExportApp:
          case Key::ExportAppVersion:
          case Key::Version:
            return Want::Text;
          default:
            return Want::Skip;
        }
      case Where::Accounts:
        ++f.next;
        return Want::Account;
      case Where::Account:
        switch (f.key) {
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
      case Where::List:
        ++f.next;
        return Want::Record;
      case Where::Removed:
        ++f.next;
        return Want::Entry;
      case Where::Record:
        switch (f.key) {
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
    return Want::Skip;
  }

  // The place of the value being read ("gfl2[0].list[17].item_id"); with depth, of the container
  // at that depth only. Only known keys lead to a place that can fail.
  std::string place(std::size_t depth = std::string::npos) const {
    std::string out;
    depth = std::min(depth, stack_.size());
    for (std::size_t i = 0; i < depth; ++i) {
      const Frame& f = stack_[i];
      if (f.where == Where::Accounts || f.where == Where::List || f.where == Where::Removed) {
        out += '[' + std::to_string(f.next - 1) + ']';
      } else {
        if (!out.empty()) out += '.';
        out += NameOf(f.key);
      }
    }
    return out.empty() ? "file" : out;
  }
  std::string placeOfKey(Key key) const {
    std::string container = stack_.size() > 1 ? place(stack_.size() - 1) : std::string();
    std::string name(NameOf(key));
    return container.empty() ? name : container + '.' + name;
  }

  bool fail(const std::string& where, std::string_view cause) {
    error = where + ": " + std::string(cause);
    return false;
  }

  bool scalar(Kind kind, std::string_view text, std::int64_t number) {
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

  // ---- pulls entered by hand (v1.1): "manual", "manual_id" and an account's "removed" ----

  bool startRemoved() {
    stack_.push_back(Frame{Where::Removed, Key::Other, 0});
    return true;
  }

  // "manual": true or false in a pull; an element of "removed": an entry id.
  bool handValue(Want want, Kind kind, std::string_view text, std::int64_t number) {
    if (want == Want::Bool) {
      if (kind != Kind::Bool) return fail(place(), notA(want));
      record_.manual = number != 0;
      return true;
    }
    if (kind != Kind::String) return fail(place(), "not a string");
    if (!IsEntryId(text)) return fail(place(), "not an entry id (32 hexadecimal digits)");
    file.Accounts.back().Removed.emplace_back(text);
    return true;
  }

  // "manual_id" of a pull.
  bool manualIdValue(std::string_view text) {
    if (!IsEntryId(text)) return fail(place(), "not an entry id (32 hexadecimal digits)");
    record_.manualId = text;
    return true;
  }

  // A pull entered by hand is listed beside the account's pulls, by its place among them.
  void keepManual(std::size_t index) {
    if (!record_.manual) return;
    file.Accounts.back().Manual.push_back(InterchangeManual{index, std::move(record_.manualId)});
  }

  bool infoValue(Key key, std::string_view text, std::int64_t number) {
    InterchangeInfo& info = file.Info;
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

  bool accountValue(Key key, std::string_view text, std::int64_t number) {
    InterchangeAccount& a = file.Accounts.back();
    switch (key) {
      case Key::Uid:
        if (auto d = ParseDecimal(text, a.Uid); d != Digits::Ok)
          return fail(place(), DigitsCause(d));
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

  bool recordValue(Key key, std::string_view text) {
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

  bool finishObject() {
    switch (stack_.back().where) {
      case Where::Top:
        if (!seenInfo_) return fail("info", "missing");
        if (!seenAccounts_) return fail("gfl2", "missing");
        return true;
      case Where::Info:
        seenInfo_ = true;
        for (auto [seen, key] : {std::pair{info_.app, Key::ExportApp},
                                 {info_.appVersion, Key::ExportAppVersion},
                                 {info_.timestamp, Key::ExportTimestamp},
                                 {info_.version, Key::Version}}) {
          if (!seen) return fail(placeOfKey(key), "missing");
        }
        return true;
      case Where::Account:
        return finishAccount();
      case Where::Record:
        return finishRecord();
      default:
        return true;
    }
  }

  bool finishRecord() {
    for (auto [seen, key] : {std::pair{record_.poolType, Key::PoolType},
                             {record_.poolId, Key::PoolId},
                             {record_.itemId, Key::ItemId}}) {
      if (!seen) return fail(placeOfKey(key), "missing");
    }
    auto& list = file.Accounts.back().List;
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

  bool finishAccount() {
    for (auto [seen, key] : {std::pair{account_.uid, Key::Uid},
                             {account_.server, Key::Server},
                             {account_.list, Key::List}}) {
      if (!seen) return fail(placeOfKey(key), "missing");
    }
    InterchangeAccount& a = file.Accounts.back();
    if (!account_.timeOnly.empty()) {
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
    }
    return true;
  }

  std::vector<Frame> stack_;
  std::size_t numbers_ = 0;  // the numbers read so far
  int skip_ = 0;  // depth inside a value that is skipped
  bool seenInfo_ = false;
  bool seenAccounts_ = false;
  InfoSeen info_;
  AccountSeen account_;
  RecordSeen record_;
  InterchangePull pull_;
};

// ---- the scanner: the usual file in one pass ----

// How a scan of the text ended. Unsure: the text holds something the scanner does not read (see
// Scanner); the reader may have seen part of the file, and a fresh one reads the whole text again
// through simdjson.
enum class Scanned { Done, Stopped, Unsure };

// Containers deeper than this are left to simdjson; the file itself nests four deep.
constexpr int kMaxScanDepth = 64;

// Reads the text straight into the reader in one pass, without the index of every token that
// simdjson writes first (for a 16 MB file, tens of megabytes of fresh memory whose page faults
// cost more than the scan). It reads a strict part of JSON: what this program writes and what
// other writers usually do. Strings without escapes or control characters (the text's UTF-8
// checked once beforehand), integers of at most 18 digits without fraction or exponent, true,
// false, null, objects and arrays up to kMaxScanDepth deep, and nothing after the top object but
// white space. Anything else is Unsure, never a verdict, so that what the player is told never
// depends on which parser read the file.
//
// Like the streaming parser, it hands the reader each token once the token and the character that
// follows it are read: a value the reader refuses is answered before broken JSON that comes later
// in the text, and the reader is only ever given valid JSON.
class Scanner {
 public:
  Scanner(std::string_view text, Reader& reader)
      : at_(text.data()), end_(text.data() + text.size()), reader_(reader) {}

  Scanned Run() {
    skipSpace();
    if (at_ == end_ || *at_ != '{') return Scanned::Unsure;
    Scanned s = object(1);
    if (s != Scanned::Done) return s;
    skipSpace();
    return at_ == end_ ? Scanned::Done : Scanned::Unsure;
  }

 private:
  static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  void skipSpace() {
    while (at_ != end_ && isSpace(*at_)) ++at_;
  }

  // Whether the next character, past white space, may follow a value in a container: the reader
  // is given a value only then.
  bool valueEnds() {
    skipSpace();
    return at_ != end_ && (*at_ == ',' || *at_ == '}' || *at_ == ']');
  }

  // A string at its opening quote: its text, at_ past the closing quote.
  std::optional<std::string_view> string() {
    const char* start = ++at_;
    for (const char* p = start; p != end_; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        at_ = p + 1;
        return std::string_view(start, static_cast<std::size_t>(p - start));
      }
      if (c == '\\' || c < 0x20) return std::nullopt;
    }
    return std::nullopt;
  }

  Scanned stopped(bool carryOn) { return carryOn ? Scanned::Done : Scanned::Stopped; }

  Scanned number() {
    const char* p = at_;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* digits = p;
    if (p == end_ || !isDigit(*p)) return Scanned::Unsure;
    if (*p == '0') {
      ++p;
    } else {
      while (p != end_ && isDigit(*p)) ++p;
    }
    const auto count = static_cast<std::size_t>(p - digits);
    // A leading zero, a fraction, an exponent or a number too long for certain are simdjson's.
    if (count > 18 || (p != end_ && (isDigit(*p) || *p == '.' || *p == 'e' || *p == 'E'))) {
      return Scanned::Unsure;
    }
    std::uint64_t value = 0;
    for (const char* d = digits; d != p; ++d) value = value * 10 + static_cast<unsigned>(*d - '0');
    at_ = p;
    if (!valueEnds()) return Scanned::Unsure;
    if (negative) return stopped(reader_.number_integer(-static_cast<std::int64_t>(value)));
    return stopped(reader_.number_unsigned(value));
  }

  Scanned literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word) {
      return Scanned::Unsure;
    }
    at_ += word.size();
    if (!valueEnds()) return Scanned::Unsure;
    if (word == "null") return stopped(reader_.null());
    return stopped(reader_.boolean(word == "true"));
  }

  // A value at its first character; depth: that of the container it stands in.
  Scanned value(int depth) {
    switch (*at_) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"': {
        auto text = string();
        if (!text || !valueEnds()) return Scanned::Unsure;
        return stopped(reader_.OnText(*text));
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  // A container's close, then what follows it.
  Scanned closed(bool carryOn, int depth) {
    ++at_;
    if (!carryOn) return Scanned::Stopped;
    // The top object is followed by the end of the text, which Run checks.
    if (depth > 1 && !valueEnds()) return Scanned::Unsure;
    return Scanned::Done;
  }

  Scanned object(int depth) {
    if (depth > kMaxScanDepth) return Scanned::Unsure;
    ++at_;
    if (!reader_.start_object(0)) return Scanned::Stopped;
    skipSpace();
    if (at_ != end_ && *at_ == '}') return closed(reader_.end_object(), depth);
    for (;;) {
      if (at_ == end_ || *at_ != '"') return Scanned::Unsure;
      auto key = string();
      if (!key) return Scanned::Unsure;
      skipSpace();
      if (at_ == end_ || *at_ != ':') return Scanned::Unsure;
      ++at_;
      skipSpace();
      if (at_ == end_) return Scanned::Unsure;
      if (!reader_.OnKey(*key)) return Scanned::Stopped;
      if (Scanned s = value(depth); s != Scanned::Done) return s;
      // value() has left at_ on the comma or the close that follows.
      if (*at_ == '}') return closed(reader_.end_object(), depth);
      if (*at_ != ',') return Scanned::Unsure;
      ++at_;
      skipSpace();
    }
  }

  Scanned array(int depth) {
    if (depth > kMaxScanDepth) return Scanned::Unsure;
    ++at_;
    if (!reader_.start_array(0)) return Scanned::Stopped;
    skipSpace();
    if (at_ != end_ && *at_ == ']') return closed(reader_.end_array(), depth);
    for (;;) {
      if (at_ == end_) return Scanned::Unsure;
      if (Scanned s = value(depth); s != Scanned::Done) return s;
      if (*at_ == ']') return closed(reader_.end_array(), depth);
      if (*at_ != ',') return Scanned::Unsure;
      ++at_;
      skipSpace();
    }
  }

  const char* at_;
  const char* const end_;
  Reader& reader_;
};

// How a walk over simdjson's On Demand parse ended. NotJson covers everything simdjson refuses or
// cannot vouch for; the streaming parser then reads the whole text again and is the one that
// answers, so what the player is told never depends on which parser read the file.
enum class Walked { Done, Stopped, NotJson };

// The text of a string token without escapes: the bytes between its quotes, found without
// copying; nullopt when it holds an escape or a control character, which simdjson then decodes
// (or refuses). at: just past the opening quote.
std::optional<std::string_view> PlainString(const char* at) {
  for (const char* p = at;; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') return std::string_view(at, static_cast<std::size_t>(p - at));
    if (c == '\\' || c < 0x20) return std::nullopt;
  }
}

// Containers deeper than this (the file itself nests four deep) are left to the streaming parser;
// below the On Demand parser's own limit, which it only asserts.
constexpr int kMaxWalkDepth = 256;

Walked Walk(simdjson::ondemand::value value, Reader& reader, int depth);

Walked WalkObject(simdjson::ondemand::object object, Reader& reader, int depth) {
  if (!reader.start_object(0)) return Walked::Stopped;
  for (auto field : object) {
    if (field.error()) return Walked::NotJson;
    simdjson::ondemand::field& f = field.value_unsafe();
    std::string_view key;
    // The parser has checked that the key is a closed string; most keys need no decoding.
    if (auto plain = PlainString(f.key().raw())) {
      key = *plain;
    } else if (f.unescaped_key().get(key) != simdjson::SUCCESS) {
      return Walked::NotJson;
    }
    if (!reader.OnKey(key)) return Walked::Stopped;
    if (auto w = Walk(f.value(), reader, depth); w != Walked::Done) return w;
  }
  return reader.end_object() ? Walked::Done : Walked::Stopped;
}

// Gives the reader every value in document order, as the streaming parser would: each one read
// in full (keys and strings decoded, numbers and literals checked), those the reader skips too, so
// that the walk fails over to the streaming parser at the first text it would refuse. depth: that
// of the container the value stands in.
Walked Walk(simdjson::ondemand::value value, Reader& reader, int depth) {
  using simdjson::ondemand::json_type;
  using simdjson::ondemand::number_type;
  json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return Walked::NotJson;
  // The parser leaves depth to its user; the streaming parser reads deeper text without recursion.
  if ((type == json_type::object || type == json_type::array) && ++depth > kMaxWalkDepth) {
    return Walked::NotJson;
  }
  switch (type) {
    case json_type::object: {
      simdjson::ondemand::object object;
      if (value.get_object().get(object) != simdjson::SUCCESS) return Walked::NotJson;
      return WalkObject(object, reader, depth);
    }
    case json_type::array: {
      simdjson::ondemand::array array;
      if (value.get_array().get(array) != simdjson::SUCCESS) return Walked::NotJson;
      if (!reader.start_array(0)) return Walked::Stopped;
      for (auto element : array) {
        simdjson::ondemand::value v;
        if (element.get(v) != simdjson::SUCCESS) return Walked::NotJson;
        if (auto w = Walk(v, reader, depth); w != Walked::Done) return w;
      }
      return reader.end_array() ? Walked::Done : Walked::Stopped;
    }
    case json_type::string: {
      // The token starts at its opening quote; a plain one is used where it stands. Either way
      // the value is consumed here: the parser would skip one left unread, and its skipping takes
      // a string followed by a colon for a key, so that `"a": "b": [1]` would pass for JSON.
      if (auto plain = PlainString(value.raw_json_token().data() + 1)) {
        simdjson::ondemand::raw_json_string consumed;
        if (value.get_raw_json_string().get(consumed) != simdjson::SUCCESS) return Walked::NotJson;
        return reader.OnText(*plain) ? Walked::Done : Walked::Stopped;
      }
      std::string_view text;
      if (value.get_string().get(text) != simdjson::SUCCESS) return Walked::NotJson;
      return reader.OnText(text) ? Walked::Done : Walked::Stopped;
    }
    case json_type::number: {
      number_type kind;
      // Beyond 64 bits simdjson names no type: such a number is read by its token below.
      if (value.get_number_type().get(kind) != simdjson::SUCCESS) {
        kind = number_type::floating_point_number;
      }
      bool ok = false;
      if (kind == number_type::signed_integer) {
        std::int64_t n;
        if (value.get_int64().get(n) != simdjson::SUCCESS) return Walked::NotJson;
        ok = reader.number_integer(n);
      } else if (kind == number_type::unsigned_integer) {
        std::uint64_t n;
        if (value.get_uint64().get(n) != simdjson::SUCCESS) return Walked::NotJson;
        ok = reader.number_unsigned(n);
      } else {
        // Read by its token, which also holds numbers beyond a double's range (1e400): those are
        // JSON too, and their value is judged on their digits.
        std::string_view token = value.raw_json_token();
        while (!token.empty() && (token.back() == ' ' || token.back() == '\n' ||
                                  token.back() == '\r' || token.back() == '\t')) {
          token.remove_suffix(1);
        }
        if (!IsJsonNumber(token)) return Walked::NotJson;
        double unused;
        (void)value.get_double().get(unused);  // consumed where simdjson can; skipped otherwise
        ok = reader.OnNumberText(token);
      }
      return ok ? Walked::Done : Walked::Stopped;
    }
    case json_type::boolean: {
      bool b;
      if (value.get_bool().get(b) != simdjson::SUCCESS) return Walked::NotJson;
      return reader.boolean(b) ? Walked::Done : Walked::Stopped;
    }
    case json_type::null: {
      bool isNull = false;
      if (value.is_null().get(isNull) != simdjson::SUCCESS || !isNull) return Walked::NotJson;
      return reader.null() ? Walked::Done : Walked::Stopped;
    }
  }
  return Walked::NotJson;
}

// ---- the streaming parser's two blind spots ----

// The line and column of a byte, as the streaming parser counts them.
std::string LineAndColumn(std::string_view bytes, std::size_t at) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at && i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Whether a number token is too large for a double (as the streaming parser finds it), read
// without the locale's decimal point; one too small becomes a zero there, which is no error.
bool BeyondDouble(std::string_view token) {
  double value = 0;
  auto read = std::from_chars(token.data(), token.data() + token.size(), value);
  if (read.ec != std::errc::result_out_of_range) return false;
  // Too large or too small: told apart by the power of ten of its first significant digit.
  const std::size_t e = std::min(token.find_first_of("eE"), token.size());
  std::string_view mantissa = token.substr(0, e);
  if (mantissa.starts_with('-')) mantissa.remove_prefix(1);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  std::int64_t order = first < point ? static_cast<std::int64_t>(point - first) - 1
                                     : -static_cast<std::int64_t>(first - point);
  std::string_view exponent = e < token.size() ? token.substr(e + 1) : std::string_view();
  const bool down = exponent.starts_with('-');
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.remove_prefix(1);
  std::int64_t power = 0;
  for (char c : exponent) power = std::min<std::int64_t>(power * 10 + (c - '0'), 1'000'000);
  return order + (down ? -power : power) > 0;
}

// Copies the text with every number beyond a double's range written as zeros of the same length
// (so that lines and columns stay), noting each such token by its place among the numbers. Strings
// are passed over; text that is no JSON ends the streaming parser before the numbers disagree.
std::string ZeroOverflowingNumbers(std::string_view bytes,
                                   std::map<std::size_t, std::string>& overflowed) {
  std::string copy(bytes);
  std::size_t number = 0;
  for (std::size_t i = 0; i < copy.size();) {
    const char c = copy[i];
    if (c == '"') {
      for (++i; i < copy.size() && copy[i] != '"'; ++i) {
        if (copy[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i;
      while (end < copy.size() &&
             std::string_view("0123456789+-.eE").find(copy[end]) != std::string_view::npos) {
        ++end;
      }
      std::string token = copy.substr(i, end - i);
      if (IsJsonNumber(token) && BeyondDouble(token)) {
        overflowed[number] = token;
        // The shortest such token is five characters long ("1e400"): "0e000" is a valid zero.
        copy.replace(i, token.size(), "0e" + std::string(token.size() - 2, '0'));
      }
      ++number;
      i = end;
    } else {
      ++i;
    }
  }
  return copy;
}

// Reads bytes with simdjson's On Demand parser straight into the reader: no document tree is
// built, so the parse writes little memory besides its index of the text.
Walked WalkDocument(std::string_view bytes, Reader& reader) {
  simdjson::ondemand::parser parser;
  simdjson::padded_string padded(bytes.data(), bytes.size());
  simdjson::ondemand::document document;
  if (parser.iterate(padded).get(document) != simdjson::SUCCESS) return Walked::NotJson;
  // Anything but an object fails at once in the reader; the streaming parser says so.
  simdjson::ondemand::json_type type;
  if (document.type().get(type) != simdjson::SUCCESS ||
      type != simdjson::ondemand::json_type::object) {
    return Walked::NotJson;
  }
  simdjson::ondemand::object object;
  if (document.get_object().get(object) != simdjson::SUCCESS) return Walked::NotJson;
  Walked walked = WalkObject(object, reader, 1);
  // Text after the object is no JSON file, even when what came before read well. Past the last
  // token the parser has no place to name.
  if (walked == Walked::Done && document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    return Walked::NotJson;
  }
  return walked;
}

// The streaming parser, the last word on any text. It takes a NUL byte for the end of the text,
// so text after one would pass unseen; a number beyond a double's range stops it, so such numbers
// are read from a copy that holds zeros in their place.
Result<InterchangeFile> ReadStreaming(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  Reader reader;
  bool read = Json::sax_parse(bytes, &reader);
  std::string zeroed;
  if (!read && reader.overflow) {
    reader = Reader();
    zeroed = ZeroOverflowingNumbers(bytes, reader.overflowed);
    read = Json::sax_parse(zeroed, &reader);
  }
  // What was read up to a NUL was read well, or failed only because the text seemed to end there.
  if (nul != std::string_view::npos && (read || reader.endAt >= nul)) {
    return Fail("not JSON: syntax error at " + LineAndColumn(bytes, nul) + ": a NUL byte");
  }
  if (!read) return Fail(reader.error.empty() ? "not JSON" : reader.error);
  return std::move(reader.file);
}

}  // namespace

Result<InterchangeFile> ReadInterchange(std::string_view bytes) {
  return ReadInterchangeWith(bytes, InterchangeParser::Scanner);
}

Result<InterchangeFile> ReadInterchangeWith(std::string_view bytes, InterchangeParser first) {
  try {
    // Parsing is most of an import's time. The scanner reads the usual file fastest; simdjson
    // reads any other JSON several times faster than the streaming parser below, which has the
    // last word on text that is no JSON. The one reader validates in every case, fed the same
    // events in the same order.
    // No JSON text holds a NUL byte, in a string or between tokens; the streaming parser says
    // where it stands.
    if (bytes.find('\0') != std::string_view::npos) first = InterchangeParser::Streaming;
    if (first == InterchangeParser::Scanner &&
        simdjson::validate_utf8(bytes.data(), bytes.size())) {
      Reader reader;
      switch (Scanner(bytes, reader).Run()) {
        case Scanned::Done:
          return std::move(reader.file);
        case Scanned::Stopped:
          return Fail(reader.error);
        case Scanned::Unsure:
          break;
      }
    }
    if (first != InterchangeParser::Streaming) {
      Reader reader;
      switch (WalkDocument(bytes, reader)) {
        case Walked::Done:
          return std::move(reader.file);
        case Walked::Stopped:
          return Fail(reader.error);
        case Walked::NotJson:
          break;
      }
    }
    // Text simdjson refuses (bad JSON, or numbers or depths beyond its limits): the streaming
    // parser reads it, and names the line and column where JSON ends.
    return ReadStreaming(bytes);
  } catch (const std::exception& e) {
    // The parsers report through return values; what ends here is memory running out.
    return Fail(std::string("cannot read the file: ") + e.what());
  }
}

}  // namespace tallyglass::service
