#include "service/pool_type_names.h"

#include <array>

namespace tallyglass::service {
namespace {

struct Names {
  std::int64_t poolType;
  std::string_view zhCN, zhTW, en, ja, kr;
};

constexpr std::array<Names, 7> kNames = {{
    {1, "常规采购", "常規採購", "Standard Procurement", "常駐訪問", "일반 발주"},
    {3, "定向采购", "定向採購", "Targeted Procurement", "限定訪問", "지정 발주"},
    {4, "军备提升", "軍備提升", "Military Upgrade", "軍備拡張", "군비 강화"},
    {5, "初始采购", "初始採購", "Beginner Procurement", "スタートダッシュ訪問", "시작 발주"},
    {6, "自选采购·人形", "自選採購·人形", "Custom Procurement - Dolls", "選択訪問・人形",
     "선택 발주·인형"},
    {7, "自选采购·军备", "自選採購·軍備", "Custom Procurement - Weapon", "選択訪問・装備",
     "선택 발주·군비"},
    {8, "神秘箱", "神秘箱", "Mystery Box", "ミステリーボックス", "미스터리 박스"},
}};

constexpr std::array<std::int64_t, 7> kNamed = {1, 3, 4, 5, 6, 7, 8};

// "Pool type N", the words before the number.
constexpr Names kUnnamed = {0, "卡池类型 ", "卡池類型 ", "Pool type ", "訪問の種類 ", "발주 종류 "};

std::string_view InLang(const Names& n, std::string_view lang) {
  if (lang == "zh-CN") return n.zhCN;
  if (lang == "zh-TW") return n.zhTW;
  if (lang == "ja") return n.ja;
  if (lang == "kr" || lang == "ko") return n.kr;
  return n.en;
}

}  // namespace

std::span<const std::int64_t> NamedPoolTypes() { return kNamed; }

std::string PoolTypeName(std::int64_t poolType, std::string_view lang) {
  for (const Names& n : kNames) {
    if (n.poolType == poolType) return std::string(InLang(n, lang));
  }
  return std::string(InLang(kUnnamed, lang)) + std::to_string(poolType);
}

}  // namespace tallyglass::service
