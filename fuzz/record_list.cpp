// The record service's answer: the JSON envelope and the page of pulls in its "data". Input: the
// body of one answer.
//
// Beyond not crashing: the streaming reader of the usual page gives a page only where the
// decoders give one with code 0, and then the same page; a decoded page written back as the
// service would write it decodes to the same page, and its "next" cursor, which goes back to the service in the next request's form,
// is escaped into letters, digits and "-_.~+%" only and unescapes to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "check.h"
#include "request/gacha_record_list.h"
#include "request/gacha_record_page_reader.h"

namespace {

using namespace tallyglass::request;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes QueryEscape, insisting on its exact output form.
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      FUZZ_CHECK(i + 2 < text.size());
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      FUZZ_CHECK(hi >= 0 && lo >= 0);
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~');
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto usual = ReadUsualGachaRecordPage(body);
  auto envelope = DecodeGachaResponseBody(body);
  FUZZ_CHECK(!usual || (envelope && envelope->Code == 0));
  if (!envelope) return 0;
  auto page = DecodeGachaRecordListData(*envelope);
  FUZZ_CHECK(!usual || (page && usual->RecordList == page->RecordList && usual->Next == page->Next));
  if (!page) return 0;

  std::string form = GachaRecordListForm(page->Next, 3);
  if (page->Next.empty()) {
    FUZZ_CHECK(form == "type_id=3");
  } else {
    FUZZ_CHECK(form.starts_with("next=") && form.ends_with("&type_id=3"));
    std::string_view escaped(form);
    escaped = escaped.substr(5, escaped.size() - 5 - 10);
    FUZZ_CHECK(Unescape(escaped) == page->Next);
  }

  nlohmann::json list = nlohmann::json::array();
  for (const GachaRecord& r : page->RecordList) {
    list.push_back({{"pool_id", r.PoolId}, {"item", r.ItemId}, {"time", r.GachaTimestamp}});
  }
  nlohmann::json again = {{"code", envelope->Code},
                          {"message", envelope->Message},
                          {"data", {{"list", list}, {"next", page->Next}}}};
  // The parser takes only valid UTF-8, so the texts print back without loss.
  auto envelope2 = DecodeGachaResponseBody(again.dump());
  FUZZ_CHECK(envelope2 && envelope2->Code == envelope->Code &&
             envelope2->Message == envelope->Message);
  auto page2 = DecodeGachaRecordListData(*envelope2);
  FUZZ_CHECK(page2 && page2->RecordList == page->RecordList && page2->Next == page->Next);
  return 0;
}
