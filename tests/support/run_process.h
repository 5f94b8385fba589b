// Runs a program to completion in a given directory with a given environment, capturing its
// standard output. For tests of start-up behaviour that ends the process.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallyglass::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  std::string out;
};

// env entries with no value (nullopt) are removed from the inherited environment.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace tallyglass::testing
