#include "platform/file.h"

#include <random>

namespace tallyglass::platform {

Result<std::filesystem::path> CreateUniqueFile(const std::filesystem::path& base) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::minstd_rand next(seed());
  Error last;
  // Six letters make a clash unlikely; a few more tries cover the rare one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix = "-";
    for (int i = 0; i < 6; ++i) suffix += kLetters[next() % (sizeof kLetters - 1)];
    std::filesystem::path candidate = base;
    candidate += suffix;
    auto file = File::CreateNew(candidate);
    if (file) {
      if (auto closed = file->Close(); !closed) return Fail(closed.error());
      return candidate;
    }
    last = file.error();
    std::error_code ec;
    // Only an existing name is worth another try; anything else (no folder, no permission) stays.
    if (!std::filesystem::exists(candidate, ec)) break;
  }
  return Fail(last);
}

}  // namespace tallyglass::platform
