// Outside text in error messages: escaped so that it shows as one line of plain characters, and
// cut to a readable length.
#include "util/readable_text.h"

#include <gtest/gtest.h>

namespace tallyglass::util {
namespace {

TEST(ReadableText, EscapesWhatATerminalWouldActOnAndCutsLongText) {
  struct Case {
    std::string text, quoted;
  };
  for (const Case& c : std::vector<Case>{
           {"cn", "\"cn\""},
           {"cn\nsecond line", "\"cn\\nsecond line\""},
           {"a\r\tb", "\"a\\r\\tb\""},
           {"\x1b[2J", "\"\\u001B[2J\""},
           {std::string(1, '\0'), "\"\\u0000\""},
           {"\x7f", "\"\\u007F\""},
           {"\xC2\x9B"
            "31m",
            "\"\\u009B31m\""},  // C1 control sequence introducer
           {"\xE2\x80\xAE"
            "txt",
            "\"\\u202Etxt\""},               // right-to-left override
           {"\xE2\x80\xA8", "\"\\u2028\""},  // line separator
           {"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
           {"\xFF\xFE", "\"\\xFF\\xFE\""},           // not UTF-8
           {"\xC3\x28", "\"\\xC3(\""},               // a sequence cut short
           {"\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},  // a surrogate
           {"\xC0\xAF", "\"\\xC0\\xAF\""},           // overlong
           {"\xE7\x8E\x9B\xE5\xB0\x94", "\"\xE7\x8E\x9B\xE5\xB0\x94\""},
           {std::string(61, 'x'), "\"" + std::string(60, 'x') + "\"\xE2\x80\xA6"},
           {std::string(60, 'x'), "\"" + std::string(60, 'x') + "\""},
           {std::string(60, 'x') + "\xE7\x8E\x9B", "\"" + std::string(60, 'x') + "\"\xE2\x80\xA6"},
       }) {
    EXPECT_EQ(Quoted(c.text), c.quoted) << c.quoted;
  }
  EXPECT_EQ(Readable("it's \"fine\"\n", 100), "it's \"fine\"\\n");
  EXPECT_EQ(Readable(std::string(5'000'000, 'y'), 10), std::string(10, 'y') + "\xE2\x80\xA6");
}

}  // namespace
}  // namespace tallyglass::util
