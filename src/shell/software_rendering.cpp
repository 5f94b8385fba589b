#include "shell/software_rendering.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace tallyglass::shell {
namespace {

// The render nodes in dri_dir by name. They are renderD128 upwards, always three digits, so name
// order is number order.
std::vector<std::string> RenderNodes(const std::filesystem::path& dri_dir) {
  std::vector<std::string> nodes;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with("renderD")) nodes.push_back(name);
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

}  // namespace

Rendering ChooseRendering(const std::filesystem::path& dri_dir) {
  for (const std::string& node : RenderNodes(dri_dir)) {
    // Opening is the test that counts: a node of a GPU whose group this user is not in is there
    // but of no use to WebKit.
    int fd = open((dri_dir / node).c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      return Rendering::kHardware;
    }
  }
  return Rendering::kSoftware;
}

const char* RenderingName(Rendering rendering) {
  return rendering == Rendering::kHardware ? "gpu" : "cpu";
}

std::vector<EnvironmentSetting> SoftwareRenderingEnvironment(const std::filesystem::path& dri_dir) {
  std::vector<std::string> nodes = RenderNodes(dri_dir);
  // With none listed, the first node's name: it does not exist (or it would have been listed).
  std::filesystem::path node = dri_dir / (nodes.empty() ? std::string("renderD128") : nodes[0]);
  return {
      {"GDK_GL", "disable"},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      {"WEBKIT_WEB_RENDER_DEVICE_FILE", node.string()},
  };
}

void UseSoftwareRendering() {
  for (const auto& setting : SoftwareRenderingEnvironment("/dev/dri")) {
    g_setenv(setting.name.c_str(), setting.value.c_str(), FALSE);
  }
}

}  // namespace tallyglass::shell
