// One page of an account's pull history from the game's record service. The address comes from
// the game client's log; the request is a form-encoded POST authorised by the access token, the
// answer a JSON envelope whose "data" is the page. Entries run newest first across the pages of
// one pool type. Keeps no state; a new client is made for every page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "request/gacha_record_page.h"
#include "request/http_client.h"
#include "util/result.h"

namespace tallyglass::request {

// The envelope of every answer.
struct GachaResponseBody {
  std::int64_t Code = 0;  // "code": 0 is success
  std::string Message;    // "message"
  nlohmann::json Data;    // "data", kept undecoded
  bool HasData = false;   // whether "data" was present at all (null counts as present)
};

// The form body: "next" (only when not empty) and "type_id", in ascending key order, each
// escaped as in a URL query.
std::string GachaRecordListForm(std::string_view next, std::int64_t pool_type);

// Escapes text as in a URL query: a space becomes "+", every byte other than letters, digits and
// "-", "_", ".", "~" becomes "%XX" with upper-case hex digits.
std::string QueryEscape(std::string_view text);

// Decoders with the strictness of the wire format: a number with a fraction, out of range, or a
// text where an integer belongs is an error; unknown members are ignored; null leaves a field
// at its zero value.
Result<GachaResponseBody> DecodeGachaResponseBody(std::string_view body);
Result<GachaRecordListData> DecodeGachaRecordListData(const GachaResponseBody& envelope);

// Fetches the page after next (empty: the first page) of one pool type. A non-zero "code" fails
// with "<message>(Code:<code>)"; every other failure carries the HTTP library's or the JSON
// decoder's text. An answer with status 429, 500, 502, 503 or 504 that is no page fails with kind
// Unavailable, its status text in front and its Retry-After on the error. The token is sent as it is and appears in no error text.
Result<GachaRecordListData> FetchGachaRecordList(const std::string& url,
                                                 const std::string& access_token,
                                                 std::string_view next, std::int64_t pool_type,
                                                 const ClientOptions& options = {});

}  // namespace tallyglass::request
