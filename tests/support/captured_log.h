// Log lines written while the object lives, read back as JSON. Before InitLogger the process-wide
// logger writes to standard output only, and every line it writes to the log file it also copies
// there, so standard output holds exactly what Tallyglass.log would.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace tallyglass::testing {

class CapturedLog {
 public:
  CapturedLog() { ::testing::internal::CaptureStdout(); }
  // Ends the capture: call once.
  std::vector<nlohmann::ordered_json> Lines() {
    std::vector<nlohmann::ordered_json> out;
    std::istringstream in(::testing::internal::GetCapturedStdout());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(nlohmann::ordered_json::parse(line));
    }
    return out;
  }
};

}  // namespace tallyglass::testing
