#include "support/run_process.h"
#include "windows/process.h"

namespace tallyglass::testing {

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         const std::map<std::string, std::optional<std::string>>& env) {
  auto run = RunWindows(argv, cwd, env, std::chrono::minutes(5));
  return ProcessResult{run.exit_code, run.out};
}

}  // namespace tallyglass::testing
