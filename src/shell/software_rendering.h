// How the window's page is drawn. Where the machine has a GPU this process may use, WebKit
// composites the page with OpenGL: scrolling then moves layers on the GPU instead of painting the
// page again on the CPU for every frame. Without one (a virtual display such as Xvfb, a container,
// a user outside the GPU's group) WebKit would composite with Mesa's software OpenGL (llvmpipe),
// which is slower than its own CPU painting and costs about 45 MiB of resident memory and a
// noticeable part of start-up; there the page is painted on the CPU instead, and the environment
// below keeps OpenGL out of the process altogether. Left alone, GTK loads it while it opens the X
// display (to pick a GL-capable visual) and WebKit loads it when it launches the web process (to
// learn which GPU the display uses and whether it can share GPU buffers). The settings must be
// made before GTK starts; the web process still opens its own display, as it must. It also opens
// a surfaceless EGL display whatever the policy, which loads Mesa's software driver and LLVM with
// it (about 47 MiB of the web process's resident memory); without any EGL it would not start.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tallyglass::shell {

enum class Rendering {
  kHardware,  // WebKit composites on the GPU (hardware acceleration policy "always")
  kSoftware,  // painted on the CPU (policy "never")
};

// kHardware where dri_dir (the DRM device nodes, /dev/dri) holds a render node this process can
// open for reading and writing, which is what WebKit draws on the GPU with; kSoftware otherwise.
Rendering ChooseRendering(const std::filesystem::path& dri_dir);

const char* RenderingName(Rendering rendering);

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
