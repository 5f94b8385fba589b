// The options of tallyglass-cli's commands, read and refused in the same words by all: the option
// reader, the values they take (languages, servers, numbers), which stored account a command is
// about, and where a file name given on the command line lies.
#pragma once

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tallyglass::cli {

// File names given on the command line (import FILE, --out FILE) are taken from the directory the
// command was started in, also with -C: the installed command works in the program's data folder
// while the files are the caller's. main() sets it before any -C.
void SetStartDir(std::filesystem::path dir);
std::string CallerPath(std::string_view path);

// The page's language codes, and the older "kr" for Korean; answers what the program stores.
std::optional<std::string> LangOf(std::string_view lang);

template <class T>
bool ParseNumber(std::string_view text, T& out) {
  if (text.empty() || text[0] == '+') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Refusals of a value, worded the same for every command and option.
std::string BadValue(std::string_view option, std::string_view value, std::string_view wanted);
constexpr std::string_view kLangs = "en, ja, ko, zh-CN or zh-TW";
constexpr std::string_view kServers = "cn, us, intl, jp, kr or tw";
constexpr std::string_view kFormats = "json, csv or xlsx";
constexpr std::string_view kNumber = "a decimal number";

// The options of one command: "--name value" or "--name=value", flags, and operands. Each
// command lists its options; everything else is refused here, in the same words for all.
class Args {
 public:
  Args(std::vector<std::string_view> args) : args_(std::move(args)) {}

  bool Help() const {
    for (auto a : args_) {
      if (a == "--help" || a == "-h") return true;
    }
    return false;
  }

  struct Option {
    std::string_view name;
    bool value;  // takes a value
  };
  // Calls take(name, value) for each option in order, and take("", operand) for each operand;
  // take answers a refusal or "". Answers the first refusal, or "".
  template <class Take>
  std::string Read(std::initializer_list<Option> options, Take take) const {
    for (std::size_t at = 0; at < args_.size(); ++at) {
      std::string_view a = args_[at];
      if (!a.starts_with("--") || a == "--") {
        if (auto refused = take(std::string_view(), a); !refused.empty()) return refused;
        continue;
      }
      std::string_view name = a, value;
      bool hasValue = false;
      if (auto eq = a.find('='); eq != std::string_view::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        hasValue = true;
      }
      const Option* option = nullptr;
      for (const Option& o : options) {
        if (o.name == name) option = &o;
      }
      if (!option) return "unknown option " + std::string(name);
      if (!option->value && hasValue) return std::string(name) + " takes no value";
      if (option->value && !hasValue) {
        if (at + 1 >= args_.size()) return std::string(name) + " needs a value";
        value = args_[++at];
      }
      if (option->value && value.empty()) return std::string(name) + " needs a value";
      if (auto refused = take(name, value); !refused.empty()) return refused;
    }
    return {};
  }

 private:
  std::vector<std::string_view> args_;
};

// Which stored account a command is about: --user ID, or --uid UID with an optional --server.
struct AccountChoice {
  std::optional<std::int64_t> id;
  std::optional<std::uint64_t> uid;
  std::optional<std::string> server;

  // Takes --user, --uid and --server; "" when name is none of them or its value is good.
  std::string Take(std::string_view name, std::string_view value);

  // The refusal of a combination that names no one account clearly, or "".
  std::string Check() const {
    if (id && uid) return "give --user ID or --uid UID, not both";
    if (server && !uid) return "--server goes with --uid UID";
    return {};
  }
};

}  // namespace tallyglass::cli
