// For the tests of the generators that read the page's catalogue (tools/name-tables.mjs,
// tools/error-ids.mjs): a copy of the catalogue to damage, one text of it replaced, and a
// generator run with its output and errors together.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tallyglass::testing {

// The page's catalogue folder as the sources hold it.
inline std::filesystem::path Catalogue() {
  return std::filesystem::path(TALLYGLASS_SOURCE_DIR) / "frontend/src/i18n";
}

// A copy of the catalogue folder in dir (dir/i18n), answered.
inline std::filesystem::path CopyOfCatalogue(const std::filesystem::path& dir) {
  const auto copy = dir / "i18n";
  std::filesystem::copy(Catalogue(), copy, std::filesystem::copy_options::recursive);
  return copy;
}

// Replaces the first `from` in the file with `to`; a test whose `from` is missing fails.
inline void ReplaceOnce(const std::filesystem::path& path, const std::string& from,
                        const std::string& to) {
  std::string text = ReadFile(path);
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " is not in " << path;
  text.replace(at, from.size(), to);
  WriteFile(path, text);
}

// Runs tools/<tool> under node with the arguments, its standard error with its output.
inline ProcessResult RunNodeTool(const std::string& tool, const std::vector<std::string>& args) {
  std::string line = "node \"$0\"";
  for (std::size_t i = 1; i <= args.size(); ++i) line += " \"$" + std::to_string(i) + "\"";
  std::vector<std::string> argv = {"/bin/sh", "-c", line + " 2>&1",
                                   std::string(TALLYGLASS_SOURCE_DIR) + "/tools/" + tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, std::filesystem::current_path());
}

}  // namespace tallyglass::testing
