// The configuration folder on Windows: %AppData% and nothing else, with the web view's profile
// below it in Quillor\Tallyglass.
#include <gtest/gtest.h>

#include "platform/config_dir.h"
#include "support/scoped_env.h"
#include "windows/world.h"

namespace tallyglass::platform {
namespace {

TEST(WindowsConfigDir, IsAppDataAndTheProfileIsQuillorTallyglassBelowIt) {
  testing::ScopedEnv env;
  testing::TempDir dir;
  const std::string roaming = testing::Utf8(dir.path() / testing::U8("漫游"));
  env.Set("AppData", roaming);
  env.Set("XDG_CONFIG_HOME", "C:\\xdg");
  auto config = UserConfigDir();
  ASSERT_TRUE(config) << config.error().text;
  EXPECT_EQ(*config, roaming);
  EXPECT_EQ(ProfileDir(*config), roaming + "\\Quillor\\Tallyglass");

  // Other systems' fallbacks don't count here.
  env.Unset("AppData");
  env.Set("HOME", "C:\\home");
  auto none = UserConfigDir();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "%AppData% is not defined");
}

}  // namespace
}  // namespace tallyglass::platform
