#include "logger/logger.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/local_time.h"

namespace tallyglass::logger {
namespace {

// Set once by InitLogger before any other thread exists; read-only afterwards.
Logger* g_logger = nullptr;

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t Utf8Length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t len;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < value.size();) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c >= 0x80) {
      // Invalid UTF-8 would make the line unreadable as JSON; it becomes U+FFFD.
      size_t len = Utf8Length(value, i);
      if (len == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(value.substr(i, len));
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

namespace {

std::string_view LevelWord(Level level) {
  switch (level) {
    case Level::Trace: return "trace";
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
    case Level::Fatal: return "fatal";
    case Level::Panic: return "panic";
  }
  return "";
}

}  // namespace

std::string FormatTime(std::int64_t unix_seconds) {
  const platform::LocalTime local = platform::ToLocalTime(unix_seconds);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S ", &local.tm);
  std::string out = buf;
  long off = local.utc_offset_seconds;
  if (off == 0) {
    out += 'Z';
  } else {
    char zone[32];
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
    out += zone;
  }
  return out;
}

void Logger::Write(std::string_view line) {
  std::lock_guard lock(mu_);
  if (file_) {
    if (auto written = file_->Write(line); !written) {
      std::fprintf(stderr, "log: write failed: %s\n", written.error().text.c_str());
      return;  // the copy is not tried when the file write failed
    }
  }
  // Standard output may be closed or a broken pipe in a windowed process; that is not an error.
  if (copy_fd_ >= 0) platform::WriteToDescriptor(copy_fd_, line);
}

Event::Event(Logger* sink, Level level) : sink_(sink), level_(level) {
  line_.reserve(128);
  line_ += "{\"level\":";
  AppendJsonString(line_, LevelWord(level));
}

Event& Event::Str(std::string_view key, std::string_view value) {
  line_.push_back(',');
  AppendJsonString(line_, key);
  line_.push_back(':');
  AppendJsonString(line_, value);
  return *this;
}

Event& Event::Int(std::string_view key, std::int64_t value) {
  line_.push_back(',');
  AppendJsonString(line_, key);
  line_.push_back(':');
  line_ += std::to_string(value);
  return *this;
}

Event& Event::Uint(std::string_view key, std::uint64_t value) {
  line_.push_back(',');
  AppendJsonString(line_, key);
  line_.push_back(':');
  line_ += std::to_string(value);
  return *this;
}

Event& Event::Err(const tallyglass::Error& error) { return Str("error", error.text); }

void Event::Msg(std::string_view message) {
  line_ += ",\"time\":";
  AppendJsonString(line_, FormatTime(std::time(nullptr)));
  if (!message.empty()) {
    line_ += ",\"message\":";
    AppendJsonString(line_, message);
  }
  line_ += "}\n";
  sink_->Write(line_);
  if (level_ == Level::Panic) {
    // Other threads may still be running; _exit skips destructors that could race with them.
    std::fflush(nullptr);
    std::_Exit(2);
  }
}

void InitLogger(int copy_fd) {
  auto file = platform::File::OpenAppend("Tallyglass.log");
  if (!file) {
    std::fprintf(stderr, "Tallyglass.log: %s\n", file.error().text.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  // Lives until the process ends, like the file it writes to.
  g_logger = new Logger(std::move(*file), copy_fd);
}

namespace {

// The process-wide logger; before InitLogger, events go to standard output only.
Logger& Global() {
  if (g_logger) return *g_logger;
  static Logger stdout_only(std::nullopt, 1);  // standard output
  return stdout_only;
}

}  // namespace

Event Info() { return Event(&Global(), Level::Info); }
Event Warn() { return Event(&Global(), Level::Warn); }
Event Error() { return Event(&Global(), Level::Error); }
Event Panic() { return Event(&Global(), Level::Panic); }

}  // namespace tallyglass::logger
