// JSON number tokens as the interchange file's parsers judge them: by their digits, never by a
// double that rounds, so that every parser reaches the same verdict on the same token whatever
// its own number type can hold. Pure functions: safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tallyglass::service {

// Whether text is a number token exactly as JSON's grammar writes it:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view token);

enum class Integral { Yes, OutOfRange, No };

// Whether a number token (IsJsonNumber) is an integer, as JSON Schema counts one: any number whose
// fractional part is zero, however it is written (8, 8.0, 8e0, 0.8e1). An integer beyond int64 is
// out of range. out: its value when Yes.
Integral ExactInteger(std::string_view token, std::int64_t& out);

// Whether a number token is too large for a double; one too small becomes a zero there, which is
// no error.
bool BeyondDouble(std::string_view token);

}  // namespace tallyglass::service
