#include "service/statistics/catalogue_names.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "catalogue_names_table.h"

namespace tallyglass::service {
namespace {

constexpr std::array<std::int64_t, catalogue::kPoolTypes.size()> kNamed = [] {
  std::array<std::int64_t, catalogue::kPoolTypes.size()> types{};
  for (std::size_t i = 0; i < types.size(); ++i) types[i] = catalogue::kPoolTypes[i].poolType;
  return types;
}();

std::string_view InLang(const catalogue::Texts& texts, std::string_view lang) {
  if (lang == "ko") lang = "kr";
  const auto* at = std::find(catalogue::kLangs.begin(), catalogue::kLangs.end(), lang);
  if (at == catalogue::kLangs.end())
    at = std::find(catalogue::kLangs.begin(), catalogue::kLangs.end(), "en");
  return texts[static_cast<std::size_t>(at - catalogue::kLangs.begin())];
}

}  // namespace

std::span<const std::int64_t> NamedPoolTypes() { return kNamed; }

std::string PoolTypeName(std::int64_t poolType, std::string_view lang) {
  for (const auto& names : catalogue::kPoolTypes) {
    if (names.poolType == poolType) return std::string(InLang(names.text, lang));
  }
  std::string name(InLang(catalogue::kOtherPoolType, lang));
  constexpr std::string_view kNumber = "{type}";
  if (auto at = name.find(kNumber); at != std::string::npos) {
    name.replace(at, kNumber.size(), std::to_string(poolType));
  }
  return name;
}

std::string CatalogueText(std::string_view key, std::string_view lang,
                          std::initializer_list<std::pair<std::string_view, std::string_view>>
                              values) {
  for (const auto& texts : catalogue::kTexts) {
    if (texts.key != key) continue;
    std::string text(InLang(texts.text, lang));
    for (const auto& [name, value] : values) {
      const std::string mark = "{" + std::string(name) + "}";
      for (auto at = text.find(mark); at != std::string::npos;
           at = text.find(mark, at + value.size())) {
        text.replace(at, mark.size(), value);
      }
    }
    return text;
  }
  return {};
}

std::string ServerName(std::string_view server, std::string_view lang) {
  for (const auto& names : catalogue::kServers) {
    if (names.server == server) return std::string(InLang(names.text, lang));
  }
  return std::string(server);
}

}  // namespace tallyglass::service
