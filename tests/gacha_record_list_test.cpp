#include "request/gacha_record_list.h"

#include <optional>

#include <gtest/gtest.h>

#include "request/gacha_record_page_reader.h"

#include "fake_record_service.h"

namespace tallyglass::request {
namespace {

using fake::FakeRecordService;
using fake::Fault;
using fake::FaultKind;
using fake::Pull;

const std::string kToken = "tok en/+=&\"x";  // sent verbatim, never escaped

class RecordListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(service_.Start(), 0); }

  Result<GachaRecordListData> Fetch(std::string_view next, std::int64_t type,
                                    const std::string& token = kToken) {
    return FetchGachaRecordList(service_.Url(), token, next, type);
  }

  FakeRecordService service_{kToken, 10};
};

TEST(QueryEscape, QueryRules) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"aZ09-_.~", "aZ09-_.~"},
      {"a b", "a+b"},
      {"&=+", "%26%3D%2B"},
      {"/?#%", "%2F%3F%23%25"},
      {"é", "%C3%A9"},
      {std::string("\0\n", 2), "%00%0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(QueryEscape(c.in), c.want) << c.in;
  EXPECT_EQ(GachaRecordListForm("", 3), "type_id=3");
  EXPECT_EQ(GachaRecordListForm("a b", -1), "next=a+b&type_id=-1");
}

TEST_F(RecordListTest, PagesAndWireFormat) {
  std::vector<Pull> history;
  for (int i = 0; i < 25; ++i) history.push_back(Pull{7, 100 + i, 2000 - i});
  service_.SetHistory(3, history);

  std::vector<GachaRecord> got;
  std::vector<std::string> tokens;
  std::string next;
  do {
    auto page = Fetch(next, 3);
    ASSERT_TRUE(page) << page.error().text;
    got.insert(got.end(), page->RecordList.begin(), page->RecordList.end());
    next = page->Next;
    tokens.push_back(next);
  } while (!next.empty());

  ASSERT_EQ(got.size(), history.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], (GachaRecord{history[i].pool_id, history[i].item, history[i].time}));
  }
  // Tokens hold a space, "&", "=", "+" and "/" and reach the service intact.
  EXPECT_EQ(tokens, (std::vector<std::string>{"p 10&t=3+~/", "p 20&t=3+~/", ""}));
  auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, "type_id=3");
  EXPECT_EQ(requests[1].body, "next=p+10%26t%3D3%2B~%2F&type_id=3");
  EXPECT_EQ(requests[2].body, "next=p+20%26t%3D3%2B~%2F&type_id=3");
  for (const auto& r : requests) {
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.content_type, "application/x-www-form-urlencoded");
    EXPECT_EQ(r.authorization, kToken);
  }
}

TEST_F(RecordListTest, AnswersAndTheirDecoding) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;  // substring of the error; empty: success
    size_t entries = 0;
    std::string next;
  } cases[] = {
      {"error status, envelope with a code", 500, R"({"code":5,"message":"busy"})", "busy(Code:5)"},
      {"error status, envelope with a page", 500,
       R"({"code":0,"message":"","data":{"list":[{"pool_id":1,"item":2,"time":3}],"next":"n"}})",
       "", 1, "n"},
      {"negative code, empty message", 200, R"({"code":-1,"message":"","data":null})", "(Code:-1)"},
      {"html error page", 502, "<html><body>Bad Gateway</body></html>", "parse error"},
      {"not an object", 200, "[]", "cannot unmarshal array"},
      {"data null is an empty page", 200, R"({"code":0,"message":"OK","data":null})", "", 0, ""},
      {"no data member", 200, R"({"code":0,"message":"OK"})", "no \"data\""},
      {"next missing", 200, R"({"code":0,"data":{"list":[{"pool_id":1,"item":2,"time":3}]}})", "",
       1, ""},
      {"list null, next kept", 200, R"({"code":0,"data":{"list":null,"next":"x"}})", "", 0, "x"},
      {"unknown members ignored", 200,
       R"({"code":0,"extra":[1],"data":{"list":[{"pool_id":1,"item":2,"time":3,"star":5}],"next":"","more":{}}})",
       "", 1, ""},
      {"fraction where an integer belongs", 200,
       R"({"code":0,"data":{"list":[{"pool_id":1,"item":2,"time":1.5}]}})",
       "cannot unmarshal number 1.5"},
      {"integral fraction is still a fraction", 200,
       R"({"code":0,"data":{"list":[{"pool_id":1.0,"item":2,"time":3}]}})",
       "cannot unmarshal number"},
      {"text where an integer belongs", 200,
       R"({"code":0,"data":{"list":[{"pool_id":1,"item":"2","time":3}]}})",
       "cannot unmarshal string"},
      {"out of range", 200,
       R"({"code":0,"data":{"list":[{"pool_id":1,"item":2,"time":9223372036854775808}]}})",
       "cannot unmarshal number"},
      {"code with a fraction", 200, R"({"code":0.5,"data":null})", "cannot unmarshal number"},
      {"data of the wrong shape", 200, R"({"code":0,"data":"text"})", "cannot unmarshal string"},
      {"next of the wrong shape", 200, R"({"code":0,"data":{"next":1}})",
       "cannot unmarshal number"},
      {"truncated", 200, R"({"code":0,"data":{"list":[{"pool_id":1,)", "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fault f;
    f.kind = FaultKind::Raw;
    f.status = c.status;
    f.body = c.body;
    service_.SetFault(f);
    auto page = Fetch("", 1);
    if (!c.error.empty()) {
      ASSERT_FALSE(page);
      EXPECT_NE(page.error().text.find(c.error), std::string::npos) << page.error().text;
      continue;
    }
    ASSERT_TRUE(page) << page.error().text;
    EXPECT_EQ(page->RecordList.size(), c.entries);
    EXPECT_EQ(page->Next, c.next);
  }
}

// A fetched page is read without a tree when it has the usual shape; it must be the page the
// tree decoders give, field for field, also where duplicate members and nulls decide the values.
TEST_F(RecordListTest, FetchedPagesAreThoseTheDecodersGive) {
  const std::string bodies[] = {
      R"({"code":0,"message":"OK","data":{"list":[{"pool_id":1,"item":2,"time":3},)"
      R"({"pool_id":-4,"item":5,"time":6,"star":{"a":[1,{"b":null}]}}],"next":"n"}})",
      R"({"code":0,"data":{"list":[null,{"pool_id":null,"item":2},{}],"next":null}})",
      R"({"code":7,"code":0,"data":{"next":"a","next":"b","list":[{"time":1,"time":2}]}})",
      R"({"code":0,"data":{"next":"a","next":null}})",
      R"({"data":{"list":[{"item":1}]},"data":{"list":[{"item":2}]}})",
      R"({"code":0,"data":{"list":[{"item":1}],"list":null}})",
      R"({"code":0,"data":{"list":[{"item":1}]},"message":null,"code":null})",
      R"({"extra":true,"code":0,"data":{"more":1.5,"list":[{"item":18446744073709551615}]}})",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    Fault f;
    f.kind = FaultKind::Raw;
    f.status = 200;
    f.body = body;
    service_.SetFault(f);
    auto fetched = Fetch("", 1);
    auto envelope = DecodeGachaResponseBody(body);
    ASSERT_TRUE(envelope) << envelope.error().text;
    auto decoded = DecodeGachaRecordListData(*envelope);
    ASSERT_EQ(fetched.has_value(), decoded.has_value() && envelope->Code == 0);
    if (!fetched) continue;
    EXPECT_EQ(fetched->RecordList, decoded->RecordList);
    EXPECT_EQ(fetched->Next, decoded->Next);
  }
}

// The page's streaming reader gives a page exactly for the usual shape, and then the decoders'
// page; every other body it leaves to the decoders, which word what is wrong with it.
TEST(UsualPageReader, GivesTheDecodersPageOrLeavesTheBodyToThem) {
  struct Case {
    const char* body;
    bool read;  // whether the streaming reader gives a page
  } cases[] = {
      {R"({"code":0,"message":"OK","data":{"list":[{"pool_id":1,"item":2,"time":3}],"next":"n"}})",
       true},
      {R"({"data":{"list":[{"item":1,"extra":[1,{"a":null}],"time":-2}]}})", true},
      {R"({"code":null,"message":null,"data":null})", true},
      {R"({"code":0,"data":{"list":null,"next":null}})", true},
      {R"({"code":0,"data":{"list":[null,{}]}})", true},
      {R"({"code":0,"data":{"list":[{"item":18446744073709551615}]}})", false},
      {R"({"code":0,"data":{"list":[{"item":1.5}]}})", false},
      {R"({"code":0,"data":{"list":[{"item":"1"}]}})", false},
      {R"({"code":0,"data":{"list":{}}})", false},
      {R"({"code":0,"data":{"next":7}})", false},
      {R"({"code":0,"data":[]})", false},
      {R"({"code":0,"message":1,"data":null})", false},
      {R"({"code":"0","data":null})", false},
      {R"({"code":7,"data":null})", false},
      {R"({"code":0})", false},
      {R"({"data":null,"data":null})", false},
      {R"({"code":0,"data":{"list":[],"list":[]}})", false},
      {R"([])", false},
      {R"(null)", false},
      {R"({"code":0,"data":{"list":[{"pool_id":1,)", false},
      {R"({"code":0,"data":null} x)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto usual = ReadUsualGachaRecordPage(c.body);
    ASSERT_EQ(usual.has_value(), c.read);
    if (!usual) continue;
    auto envelope = DecodeGachaResponseBody(c.body);
    ASSERT_TRUE(envelope) << envelope.error().text;
    EXPECT_EQ(envelope->Code, 0);
    auto decoded = DecodeGachaRecordListData(*envelope);
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(usual->RecordList, decoded->RecordList);
    EXPECT_EQ(usual->Next, decoded->Next);
  }
}

TEST_F(RecordListTest, ServiceFaults) {
  service_.SetHistory(1, fake::GeneratePulls(30, 1));
  struct Case {
    FaultKind kind;
    std::string error;  // substring
  } cases[] = {
      {FaultKind::Code, "fault injected(Code:1)"},
      {FaultKind::HtmlPage, "parse error"},
      {FaultKind::Truncated, "parse error"},
      {FaultKind::Drop, "transfer closed"},
  };
  for (const auto& c : cases) {
    Fault f;
    f.kind = c.kind;
    f.page = 2;
    service_.SetFault(f);
    auto first = Fetch("", 1);
    ASSERT_TRUE(first) << first.error().text;
    auto second = Fetch(first->Next, 1);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().text.find(c.error), std::string::npos) << second.error().text;
  }
  service_.ClearFault();
  auto wrongToken = Fetch("", 1, "other");
  ASSERT_FALSE(wrongToken);
  EXPECT_EQ(wrongToken.error().text, "invalid access token(Code:-100)");
}

TEST_F(RecordListTest, TokenWithALineBreakIsNotSent) {
  auto r = Fetch("", 1, "abc\r\nX-Injected: 1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text.find("abc"), std::string::npos);
  EXPECT_TRUE(service_.Requests().empty());
}

}  // namespace
}  // namespace tallyglass::request
