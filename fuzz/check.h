// What the fuzz targets assert beyond "no crash": a broken property prints where and why and
// aborts, which libFuzzer reports as a crash and saves the input for.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

#include <string>

#include "util/readable_text.h"

// An error text shows as one line of plain characters a person can read: file content in it is
// escaped (no control character, no byte that is not UTF-8) and cut short.
inline bool ReadableMessage(const std::string& text) {
  return !text.empty() && text.size() <= 1024 &&
         tallyglass::util::Readable(text, std::string::npos) == text;
}
