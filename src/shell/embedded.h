// Files built into the executable at build time (cmake/embed.cmake): the page's built tree
// (frontend/dist) and the page runtime scripts (src/shell/runtime). Paths are relative to their
// root with "/" separators ("assets/index-1234.js"); the bytes live in the executable's read-only
// data for the life of the process.
#pragma once

#include <span>
#include <string_view>

namespace tallyglass::shell {

struct EmbeddedFile {
  std::string_view path;
  std::string_view data;
};

// Every file of frontend/dist.
std::span<const EmbeddedFile> EmbeddedSite();
// The page runtime scripts: bridge.js, frame.js, devhost.js.
std::span<const EmbeddedFile> EmbeddedRuntime();

}  // namespace tallyglass::shell
