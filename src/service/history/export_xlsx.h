// The export's XLSX workbook: one sheet per account and pool type, newest pull first, with time,
// name, rank, pity and, for five-stars of the contested pool types, up or lost; rows coloured by
// rank. Written row by row to the file, so a large history never sits in memory as cells.
#pragma once

#include <string>

#include "service/history/export_gathered.h"
#include "util/result.h"

namespace tallyglass::service {

// Writes the workbook of g to path (made or replaced). A failure may leave part of a file there:
// the caller writes to a scratch file.
Result<void> WriteXlsx(const Gathered& g, const std::string& path);

}  // namespace tallyglass::service
