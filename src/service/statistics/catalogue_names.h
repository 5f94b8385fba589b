// The names of the pool types and the servers in the page's five languages, for what people read
// outside the page: the command line, the exports and the log. They are the page's own catalogue,
// turned into a table by the build (tools/name-tables.mjs), so the two never differ.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tallyglass::service {

// The pool types the page has a name for, in the page's column order.
std::span<const std::int64_t> NamedPoolTypes();

// The name of a pool type in a page language ("zh-CN", "zh-TW", "en", "ja", "kr"; "ko" is
// Korean too; any other reads English). A pool type without a name of its own, one the game's
// table lists today but not when this was written, is "Pool type N" in that language.
std::string PoolTypeName(std::int64_t poolType, std::string_view lang);

// The name of a server ("cn", "us", "intl", "jp", "kr", "tw") in a page language; an unknown
// server is its own name.
std::string ServerName(std::string_view server, std::string_view lang);

// A whole text of the page's catalogue that the command line prints too ("errors.cause.refused",
// the keys tools/name-tables.mjs lists), in a page language, with "{name}" filled in from
// values; empty for a key it does not hold.
std::string CatalogueText(std::string_view key, std::string_view lang,
                          std::initializer_list<std::pair<std::string_view, std::string_view>>
                              values = {});

}  // namespace tallyglass::service
