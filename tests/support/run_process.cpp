#include "support/run_process.h"

#include "support/child_process.h"

namespace tallyglass::testing {

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         const std::map<std::string, std::optional<std::string>>& env) {
  // A child run to its end: the same start as a background one, then a wait for its exit.
  ChildProcess child(argv, cwd, env);
  auto status = child.Stop(0, std::chrono::minutes(5));
  return ProcessResult{status.value_or(-1), child.output()};
}

}  // namespace tallyglass::testing
