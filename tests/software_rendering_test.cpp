// Whether the window's page is drawn on the GPU, and the environment that keeps OpenGL out of the
// window's UI process where it is not.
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

// The decision reads the device directory: a render node that opens for reading and writing
// means a GPU WebKit can draw with. (A directory in a node's place stands for one that is there
// but does not open: the tests run as any user, and permissions do not stop root.)
TEST(SoftwareRendering, DrawsOnTheGpuOnlyWhereARenderNodeOpens) {
  enum Kind { kFile, kDirectory };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Kind>> nodes;  // empty: no device directory
    shell::Rendering expected;
  } cases[] = {
      {"no device directory (a container, a virtual display)", {}, shell::Rendering::kSoftware},
      {"a display node only", {{"card0", kFile}}, shell::Rendering::kSoftware},
      {"a render node", {{"card0", kFile}, {"renderD128", kFile}}, shell::Rendering::kHardware},
      {"a render node that does not open",
       {{"renderD128", kDirectory}},
       shell::Rendering::kSoftware},
      {"the second of two render nodes opens",
       {{"renderD128", kDirectory}, {"renderD129", kFile}},
       shell::Rendering::kHardware},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto dri = dir / "dri";
    if (!c.nodes.empty()) std::filesystem::create_directory(dri);
    for (const auto& [name, kind] : c.nodes) {
      if (kind == kDirectory) {
        std::filesystem::create_directory(dri / name);
      } else {
        std::ofstream(dri / name).put('\n');
      }
    }
    EXPECT_EQ(shell::ChooseRendering(dri), c.expected);
  }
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
