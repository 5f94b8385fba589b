// A benchmark process's scratch folder: TMPDIR/tallyglass-bench-<tag>-XXXXXX, made on first use
// and removed, with everything in it, when the process ends normally (the function-local static
// below is destroyed after main returns). The folder is owned by that object, so nothing reads a
// destroyed path at exit, as a clean-up registered with std::atexit from inside a static's own
// initialiser would. Not thread-safe beyond the first call's initialisation, like any local static.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tallyglass::bench {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("tallyglass-bench-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The process's one scratch folder, named by tag on the first call (later tags are ignored).
inline const std::filesystem::path& BenchDir(const std::string& tag) {
  static const ScratchDir dir(tag);
  return dir.path();
}

}  // namespace tallyglass::bench
