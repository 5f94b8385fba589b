// What every command of tallyglass-cli writes the same way: its exit status, the refusal of bad
// usage with the command's help, a failure's one line on standard error, and its data on standard
// output, where a reader that closes the pipe (`tallyglass-cli export | head`) ends the command
// quietly.
#pragma once

#include <string>
#include <string_view>

#include "handler/json_codec.h"

namespace tallyglass::cli {

// Exit status: 0 success; 1 the operation failed (the error on standard error); 2 bad usage or an
// invalid file.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The whole command line's help (main.cpp).
std::string_view UsageText();

// The pool types with their names, for the help texts: "  1  Standard Procurement" a line each.
std::string PoolTypeLines();

// Refuses bad usage: the complaint, then the help; answers kUsage.
int Usage(std::string_view complaint, std::string_view usage = UsageText());
// Prints a help text; answers kOk.
int Help(std::string_view text);
// "tallyglass-cli: what" on standard error; answers kFailed.
int Failed(std::string_view what);
// Writes all of text to standard output; a failed write is a failed command, a closed pipe the
// quiet end of it.
int Print(std::string_view text);
// Whether standard output was closed by its reader: what is left to write is not wanted.
bool OutputClosed();
// JSON as one line; text that is not UTF-8 (a name in a damaged table) is replaced, not thrown.
std::string Dump(const handler::Json& j);

}  // namespace tallyglass::cli
