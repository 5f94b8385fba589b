// The page's streaming reader (see the header).
//
// Kept for its figure: a first synchronisation of 20,000 pulls (2,000 pages) took, median over
// median, 1.06-1.10x the bare request loop with this reader and 1.13-1.18x with the tree decoders
// alone (five runs of each, taking turns, on 15 cores shared with other builds), past the 1.05x a
// second reader would have to stay within to go:
//   build/bench/sync_bench --benchmark_filter='BM_FirstSync/progress:0|BM_BareCurlLoop'
//       --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "request/gacha_record_page_reader.h"

#include <cstdint>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

namespace tallyglass::request {
namespace {

using Json = nlohmann::json;

// The parser's events, kept where they are the page's fields. Anything outside the usual shape
// stops it (false), and the tree decoders answer that body as they always have.
class PageReader final : public nlohmann::json_sax<Json> {
 public:
  GachaRecordListData page;
  bool hasData = false;
  std::int64_t code = 0;

  bool null() override {
    if (skip_ > 0) return true;
    switch (slot()) {
      case Slot::Code:
        code = 0;
        return true;
      case Slot::Message:
      case Slot::Next:
        if (slot() == Slot::Next) page.Next.clear();
        return true;
      case Slot::Data:
        return once(hasData);
      case Slot::List:
        return once(sawList_);
      case Slot::Entry:
        page.RecordList.emplace_back();
        return true;
      case Slot::Field:
        *field_ = 0;
        return true;
      case Slot::Ignored:
        return true;
      default:
        return false;
    }
  }
  bool boolean(bool) override { return ignoredScalar(); }
  bool number_float(number_float_t, const string_t&) override { return ignoredScalar(); }
  bool binary(binary_t&) override { return false; }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<number_unsigned_t>(INT64_MAX)) return ignoredScalar();
    return number_integer(static_cast<number_integer_t>(v));
  }
  bool number_integer(number_integer_t v) override {
    if (skip_ > 0) return true;
    switch (slot()) {
      case Slot::Code:
        code = v;
        return true;
      case Slot::Field:
        *field_ = v;
        return true;
      case Slot::Ignored:
        return true;
      default:
        return false;
    }
  }
  bool string(string_t& v) override {
    if (skip_ > 0) return true;
    switch (slot()) {
      case Slot::Next:
        page.Next = std::move(v);
        return true;
      case Slot::Message:
      case Slot::Ignored:
        return true;
      default:
        return false;
    }
  }
  bool start_object(std::size_t) override {
    if (skip_ > 0) return ++skip_, true;
    switch (slot()) {
      case Slot::Top:
        depth_ = Depth::Envelope;
        return true;
      case Slot::Data:
        if (!once(hasData)) return false;
        depth_ = Depth::Page;
        return true;
      case Slot::Entry:
        page.RecordList.emplace_back();
        depth_ = Depth::Entry;
        return true;
      case Slot::Ignored:
        return ++skip_, true;
      default:
        return false;
    }
  }
  bool end_object() override {
    if (skip_ > 0) return --skip_, true;
    // Back to the container the object stands in, its key spent.
    depth_ = depth_ == Depth::Entry  ? Depth::List
             : depth_ == Depth::Page ? Depth::Envelope
                                     : Depth::Done;
    key_ = Key::Other;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skip_ > 0) return ++skip_, true;
    switch (slot()) {
      case Slot::List:
        if (!once(sawList_)) return false;
        depth_ = Depth::List;
        return true;
      case Slot::Ignored:
        return ++skip_, true;
      default:
        return false;
    }
  }
  bool end_array() override {
    if (skip_ > 0) return --skip_, true;
    depth_ = Depth::Page;
    key_ = Key::Other;
    return true;
  }
  bool key(string_t& k) override {
    if (skip_ > 0) return true;
    key_ = Key::Other;
    switch (depth_) {
      case Depth::Envelope:
        if (k == "code") key_ = Key::Code;
        if (k == "message") key_ = Key::Message;
        if (k == "data") key_ = Key::Data;
        break;
      case Depth::Page:
        if (k == "list") key_ = Key::List;
        if (k == "next") key_ = Key::Next;
        break;
      case Depth::Entry: {
        GachaRecord& r = page.RecordList.back();
        field_ = k == "pool_id" ? &r.PoolId
                 : k == "item"  ? &r.ItemId
                 : k == "time"  ? &r.GachaTimestamp
                                : nullptr;
        if (field_) key_ = Key::Field;
        break;
      }
      default:
        break;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool complete() const { return depth_ == Depth::Done && code == 0 && hasData; }

 private:
  // Where the reader stands, and what the value that comes next is for.
  enum class Depth { Start, Envelope, Page, List, Entry, Done };
  enum class Key { Other, Code, Message, Data, List, Next, Field };
  enum class Slot { Top, Code, Message, Data, List, Next, Entry, Field, Ignored, Unexpected };

  Slot slot() const {
    switch (depth_) {
      case Depth::Start:
        return Slot::Top;
      case Depth::Envelope:
        switch (key_) {
          case Key::Code:
            return Slot::Code;
          case Key::Message:
            return Slot::Message;
          case Key::Data:
            return Slot::Data;
          default:
            return Slot::Ignored;
        }
      case Depth::Page:
        switch (key_) {
          case Key::List:
            return Slot::List;
          case Key::Next:
            return Slot::Next;
          default:
            return Slot::Ignored;
        }
      case Depth::List:
        return Slot::Entry;
      case Depth::Entry:
        return key_ == Key::Field ? Slot::Field : Slot::Ignored;
      case Depth::Done:
        break;
    }
    return Slot::Unexpected;
  }
  bool ignoredScalar() const { return skip_ > 0 || slot() == Slot::Ignored; }
  static bool once(bool& seen) { return !std::exchange(seen, true); }

  Depth depth_ = Depth::Start;
  Key key_ = Key::Other;
  std::int64_t* field_ = nullptr;
  int skip_ = 0;  // depth inside a value that is ignored
  bool sawList_ = false;
};

}  // namespace

std::optional<GachaRecordListData> ReadUsualGachaRecordPage(std::string_view body) {
  PageReader reader;
  try {
    if (!Json::sax_parse(body, &reader) || !reader.complete()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::move(reader.page);
}

}  // namespace tallyglass::request
