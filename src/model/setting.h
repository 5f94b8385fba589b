// One key/value pair of the page. Stored in table `setting`; the program keeps keys unique.
#pragma once

#include <string>

namespace tallyglass::model {

struct Setting {
  std::string Key;
  std::string Value;
};

}  // namespace tallyglass::model
