// The interchange file's reader: picks the parser for the text and gives its answer. Parsing is
// most of an import's time; every parser feeds the one InterchangeValidator the same events in
// the same order, so whichever reads a file, the answer is the same, down to the error's words.
#include "service/history/interchange_reader.h"

#include "service/history/interchange_scanner.h"
#include "service/history/interchange_simdjson.h"
#include "service/history/interchange_streaming.h"
#include "service/history/interchange_validator.h"

namespace tallyglass::service {

Result<InterchangeFile> ReadInterchange(std::string_view bytes) {
  return ReadInterchangeWith(bytes, InterchangeParser::Scanner);
}

Result<InterchangeFile> ReadInterchangeWith(std::string_view bytes, InterchangeParser first) {
  try {
    // No JSON text holds a NUL byte, in a string or between tokens; the streaming parser says
    // where it stands.
    if (bytes.find('\0') != std::string_view::npos) first = InterchangeParser::Streaming;
    // The scanner first, for the usual file: its figure is in interchange_scanner.cpp.
    if (first == InterchangeParser::Scanner) {
      InterchangeValidator validator;
      switch (ScanUsualFile(bytes, validator)) {
        case Scanned::Done:
          return validator.TakeFile();
        case Scanned::Stopped:
          return Fail(validator.error());
        case Scanned::Unsure:
          break;
      }
    }
    // simdjson for any other JSON: its figure is in interchange_simdjson.cpp.
    if (first != InterchangeParser::Streaming) {
      InterchangeValidator validator;
      switch (WalkWithSimdjson(bytes, validator)) {
        case Walked::Done:
          return validator.TakeFile();
        case Walked::Stopped:
          return Fail(validator.error());
        case Walked::NotJson:
          break;
      }
    }
    // Text simdjson refuses (bad JSON, or numbers or depths beyond its limits): the streaming
    // parser reads it, and names the line and column where JSON ends.
    return ReadStreaming(bytes);
  } catch (const std::exception& e) {
    // The parsers report through return values; what ends here is memory running out.
    return Fail(std::string("cannot read the file: ") + e.what());
  }
}

}  // namespace tallyglass::service
