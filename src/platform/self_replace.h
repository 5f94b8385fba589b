// Putting a downloaded executable in the place of the running one, and starting it. The steps
// keep a working program under the target's name at every point where they can fail:
//   new file ".NAME.new" written → old ".NAME.old" deleted → target renamed to ".NAME.old" →
//   ".NAME.new" renamed to the target (rolled back on failure) → ".NAME.old" deleted.
// On Linux the old file's leading dot already hides it, and deleting it succeeds even while the
// old program runs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tallyglass::platform {

// The full path of the running executable (/proc/self/exe resolved). Take it before replacing:
// afterwards the link follows the renamed old file.
Result<std::filesystem::path> RunningExecutable();

// ".NAME.new" and ".NAME.old" beside target.
std::filesystem::path NewFileFor(const std::filesystem::path& target);
std::filesystem::path OldFileFor(const std::filesystem::path& target);

// Replaces target with bytes. Errors carry the system's text; see the header comment for what
// is left on disk at each failure.
Result<void> ReplaceExecutable(const std::filesystem::path& target, std::string_view bytes);

// Starts path with no arguments, the current working directory and environment, in a session of
// its own, with no signal blocked and the stopping signals at their defaults, without waiting.
Result<void> StartDetached(const std::filesystem::path& path);

}  // namespace tallyglass::platform
