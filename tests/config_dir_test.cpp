#include "platform/config_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallyglass::platform {
namespace {

TEST(UserConfigDir, TakesAppDataThenXdgThenHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;  // empty: the error
  };
  const std::vector<Case> cases = {
      {{{"AppData", "/w/Roaming"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/w/Roaming"},
      {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x"},
      {{{"AppData", ""}, {"XDG_CONFIG_HOME", "/x"}}, "/x"},
      {{{"HOME", "/h"}}, "/h/.config"},
      // A relative XDG_CONFIG_HOME is not a configuration directory.
      {{{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}}, "/h/.config"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", ""}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    // As the process environment is read: an empty value is no value.
    auto lookup = [&](const char* key) -> std::optional<std::string> {
      auto it = c.env.find(key);
      if (it == c.env.end() || it->second.empty()) return std::nullopt;
      return it->second;
    };
    auto dir = UserConfigDir(lookup);
    if (c.expected.empty()) {
      ASSERT_FALSE(dir.has_value());
      EXPECT_EQ(dir.error().text, "%AppData% is not defined");
    } else {
      ASSERT_TRUE(dir.has_value()) << c.expected;
      EXPECT_EQ(*dir, c.expected);
    }
  }
}

TEST(UserConfigDir, ProfileIsQuillorTallyglassBelowIt) {
  EXPECT_EQ(ProfileDir("/h/.config"), "/h/.config/Quillor/Tallyglass");
}

}  // namespace
}  // namespace tallyglass::platform
