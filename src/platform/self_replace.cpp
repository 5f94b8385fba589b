#include "platform/self_replace.h"

#include <chrono>
#include <thread>

namespace tallyglass::platform {
namespace {

std::filesystem::path Beside(const std::filesystem::path& target, const char* suffix) {
  // Joined as paths, not as narrow text, so that a name that is not ASCII stays intact.
  std::filesystem::path name = ".";
  name += target.filename();
  name += suffix;
  return target.parent_path() / name;
}

}  // namespace

std::filesystem::path NewFileFor(const std::filesystem::path& target) {
  return Beside(target, ".new");
}

std::filesystem::path OldFileFor(const std::filesystem::path& target) {
  return Beside(target, ".old");
}

bool RemoveReplacedExecutable(const std::filesystem::path& target,
                              std::chrono::milliseconds grace) {
  const auto old_file = OldFileFor(target);
  std::error_code ec;
  if (!std::filesystem::exists(old_file, ec)) return false;
  const bool ended = EndReplacedProcess(grace);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    if (!std::filesystem::exists(old_file, ec) || std::filesystem::remove(old_file, ec)) break;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ended;
}

}  // namespace tallyglass::platform
