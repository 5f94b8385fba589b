// The environment that keeps OpenGL out of the window's UI process.
#include "shell/software_rendering.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

using testing::TempDir;

std::string Setting(const std::vector<shell::EnvironmentSetting>& env, const std::string& name) {
  for (const auto& s : env) {
    if (s.name == name) return s.value;
  }
  return "(unset)";
}

TEST(SoftwareRendering, TellsTheWebProcessTheFirstRenderNodeOrOneThatDoesNotExist) {
  struct Case {
    const char* what;
    std::vector<std::string> nodes;  // created in the device directory; empty: no directory
    std::string expected;            // file name in the device directory
  } cases[] = {
      {"two GPUs", {"card1", "renderD129", "card0", "renderD128"}, "renderD128"},
      {"one GPU", {"card0", "renderD130"}, "renderD130"},
      {"a display node only", {"card0"}, "renderD128"},
      {"no device directory", {}, "renderD128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto dri = dir / "dri";
    if (!c.nodes.empty()) std::filesystem::create_directory(dri);
    for (const auto& n : c.nodes) std::ofstream(dri / n).put('\n');
    auto env = shell::SoftwareRenderingEnvironment(dri);
    EXPECT_EQ(Setting(env, "WEBKIT_WEB_RENDER_DEVICE_FILE"), (dri / c.expected).string());
    EXPECT_EQ(Setting(env, "GDK_GL"), "disable");
    EXPECT_EQ(Setting(env, "WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  }
}

TEST(SoftwareRendering, KeepsWhatTheUserSet) {
  testing::ScopedEnv env;
  env.Set("GDK_GL", "always").Unset("WEBKIT_DISABLE_DMABUF_RENDERER");
  env.Set("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD200");
  shell::UseSoftwareRendering();
  EXPECT_STREQ(std::getenv("GDK_GL"), "always");
  EXPECT_STREQ(std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), "/dev/dri/renderD200");
  ASSERT_NE(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
}

}  // namespace
}  // namespace tallyglass
