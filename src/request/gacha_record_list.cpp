#include "request/gacha_record_list.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "request/gacha_record_page_reader.h"

namespace tallyglass::request {
namespace {

using Json = nlohmann::json;

std::string kindOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "number " + v.dump();
  }
}

Error typeError(const Json& v, std::string_view where, std::string_view type) {
  return Error("json: cannot unmarshal " + kindOf(v) + " into " + std::string(where) + " of type " +
               std::string(type));
}

// A member as a signed 64-bit integer; absent or null leaves 0.
Result<std::int64_t> int64Member(const Json& obj, const char* key, std::string_view where) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return 0;
  if (it->is_number_unsigned()) {
    if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return Fail(typeError(*it, std::string(where) + "." + key, "int64"));
    }
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return Fail(typeError(*it, std::string(where) + "." + key, "int64"));
}

// A member as text; absent or null leaves it empty.
Result<std::string> stringMember(const Json& obj, const char* key, std::string_view where) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Fail(typeError(*it, std::string(where) + "." + key, "string"));
  return it->get<std::string>();
}

// An answer that is no page. When its status says the service is overloaded or briefly down,
// the error says so (kind Unavailable, with the wait the service asked for), since asking again
// later may work; a page that decodes is used whatever its status, and an envelope with a
// non-zero code is the service's own answer.
Error unusableAnswer(const HttpResponse& response, Error decoding) {
  switch (response.status) {
    case 429:
    case 500:
    case 502:
    case 503:
    case 504: {
      Error e(response.status_text + ": " + decoding.text, ErrorKind::Unavailable);
      e.retry_after = response.retry_after;
      return e;
    }
    // The login was turned away: the page and the command tell the player to renew it.
    case 401:
    case 403:
      return Error(response.status_text + ": " + decoding.text, ErrorKind::Refused);
    default:
      return decoding;
  }
}

}  // namespace

std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string GachaRecordListForm(std::string_view next, std::int64_t pool_type) {
  std::string body;
  if (!next.empty()) body = "next=" + QueryEscape(next) + "&";
  body += "type_id=" + std::to_string(pool_type);
  return body;
}

Result<GachaResponseBody> DecodeGachaResponseBody(std::string_view body) {
  Json doc;
  try {
    doc = Json::parse(body);
  } catch (const Json::exception& e) {
    return Fail(e.what());
  }
  GachaResponseBody out;
  if (doc.is_null()) return out;  // like an empty object: no "data"
  if (!doc.is_object()) return Fail(typeError(doc, "value", "GachaResponseBody"));
  auto code = int64Member(doc, "code", "GachaResponseBody");
  if (!code) return Fail(code.error());
  auto message = stringMember(doc, "message", "GachaResponseBody");
  if (!message) return Fail(message.error());
  out.Code = *code;
  out.Message = std::move(*message);
  if (auto it = doc.find("data"); it != doc.end()) {
    out.Data = std::move(*it);
    out.HasData = true;
  }
  return out;
}

Result<GachaRecordListData> DecodeGachaRecordListData(const GachaResponseBody& envelope) {
  if (!envelope.HasData) return Fail("json: no \"data\" to decode: unexpected end of JSON input");
  const Json& data = envelope.Data;
  GachaRecordListData page;
  if (data.is_null()) return page;
  if (!data.is_object()) return Fail(typeError(data, "value", "GachaRecordListData"));
  if (auto it = data.find("list"); it != data.end() && !it->is_null()) {
    if (!it->is_array()) return Fail(typeError(*it, "GachaRecordListData.list", "[]GachaRecord"));
    page.RecordList.reserve(it->size());
    for (const Json& entry : *it) {
      GachaRecord r;
      if (!entry.is_null()) {
        if (!entry.is_object())
          return Fail(typeError(entry, "GachaRecordListData.list", "GachaRecord"));
        auto pool = int64Member(entry, "pool_id", "GachaRecord");
        if (!pool) return Fail(pool.error());
        auto item = int64Member(entry, "item", "GachaRecord");
        if (!item) return Fail(item.error());
        auto time = int64Member(entry, "time", "GachaRecord");
        if (!time) return Fail(time.error());
        r = GachaRecord{*pool, *item, *time};
      }
      page.RecordList.push_back(r);
    }
  }
  auto next = stringMember(data, "next", "GachaRecordListData");
  if (!next) return Fail(next.error());
  page.Next = std::move(*next);
  return page;
}

Result<GachaRecordListData> FetchGachaRecordList(const std::string& url,
                                                 const std::string& access_token,
                                                 std::string_view next, std::int64_t pool_type,
                                                 const ClientOptions& options) {
  // The token goes out verbatim as a header value; a line break in it would end the header and
  // let the log file write request lines of its own.
  if (access_token.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return Fail("access token holds a line break or NUL and can't be sent as a header");
  }
  std::string body = GachaRecordListForm(next, pool_type);
  auto client = NewHttpClient(options);
  if (!client) return Fail(client.error());
  // libcurl drops a header written "Name:" with nothing after it; "Name;" sends it empty.
  std::string authorization =
      access_token.empty() ? "Authorization;" : "Authorization: " + access_token;
  auto response = client->Do(
      "POST", url, {"Content-Type: application/x-www-form-urlencoded", authorization}, body);
  if (!response) return Fail(response.error());
  // Each page is small but a first synchronisation reads thousands: the usual answer is read
  // without a tree (its figure is in gacha_record_page_reader.cpp), any other one by the
  // decoders that name what is wrong with it.
  if (auto page = ReadUsualGachaRecordPage(response->body)) return std::move(*page);
  auto envelope = DecodeGachaResponseBody(response->body);
  if (!envelope) return Fail(unusableAnswer(*response, envelope.error()));
  if (envelope->Code != 0) {
    char code[32];
    std::snprintf(code, sizeof code, "%" PRId64, envelope->Code);
    // The service's own refusal (an expired or unknown login, as it words it), unless the status
    // says the service is in trouble and the code only echoes that.
    const bool troubled = response->status >= 500 || response->status == 429;
    return Fail(envelope->Message + "(Code:" + code + ")",
                troubled ? ErrorKind::Other : ErrorKind::Refused);
  }
  auto page = DecodeGachaRecordListData(*envelope);
  if (!page) return Fail(unusableAnswer(*response, page.error()));
  return page;
}

}  // namespace tallyglass::request
