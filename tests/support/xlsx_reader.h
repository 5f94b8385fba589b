// Reads an XLSX workbook back for tests: the zip through minizip, the sheet XML through libxml2.
// Enough of the format to check what an export wrote: sheet names, cell values (numbers, shared
// and inline strings), each cell's fill colour, and whether the header row is frozen.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallyglass::testing {

struct XlsxCell {
  std::string value;  // a number's text, or the string
  std::string fill;   // the fill's ARGB colour ("FFFFE699"), empty without a fill
};

struct XlsxSheet {
  std::string name;
  std::vector<std::vector<XlsxCell>> rows;  // row 1 first; columns A, B, … by position
  bool headerFrozen = false;                // panes frozen below row 1
};

// The workbook's sheets in order; nullopt (and a gtest failure) when the file is no workbook.
std::optional<std::vector<XlsxSheet>> ReadXlsx(const std::string& path);

}  // namespace tallyglass::testing
