// The window's page is drawn on the CPU: the view's hardware acceleration policy is "never", so
// nothing in the UI process needs an OpenGL driver. Left alone, GTK still loads one while it opens
// the X display (to pick a GL-capable visual) and WebKit loads one when it launches the web
// process (to learn which GPU the display uses and whether it can share GPU buffers). With
// software OpenGL that driver is Mesa's llvmpipe and costs about 45 MiB of resident memory and a
// noticeable part of start-up. These environment variables, set before GTK starts, keep both from
// loading it; the web process still opens its own display, as it must.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tallyglass::shell {

struct EnvironmentSetting {
  std::string name;
  std::string value;
  bool operator==(const EnvironmentSetting&) const = default;
};

// The settings for a CPU-drawn view. dri_dir is where the DRM device nodes live (/dev/dri): the
// web process is told the first render node there, which is what WebKit would find itself on a
// one-GPU machine; with no render node it is told a node that does not exist, which leaves it on
// its default display exactly as an empty answer would.
std::vector<EnvironmentSetting> SoftwareRenderingEnvironment(const std::filesystem::path& dri_dir);

// Sets each of SoftwareRenderingEnvironment("/dev/dri") that is not set already (a value the user
// gives wins). Call before GTK is initialised; the web processes inherit the settings.
void UseSoftwareRendering();

}  // namespace tallyglass::shell
