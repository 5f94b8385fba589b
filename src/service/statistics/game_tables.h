// The game lookups: what the rest of the program needs from the game's table files, as maps and
// a list. Each takes the game data directory (and the server code of the account, which picks
// the table folder: none for "cn", the code itself for any other server).
//
// Every call checks the table files it needs; an unchanged file is served from the process-wide
// cache (table_cache.h), a changed one is read again, so a new game version is seen by the next
// call. Maps are shared and immutable: hold the pointer as long as you need the map. When a table
// holds two rows with one key, the later row wins. Errors (missing file, bad data, an id text that
// does not parse) come back unchanged and nothing is logged. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "proto/ItemData.pb.h"
#include "service/statistics/gacha_pool.h"
#include "service/statistics/id_index.h"
#include "util/result.h"

namespace tallyglass::service {

using GachaPoolMap = std::unordered_map<std::int64_t, GachaPoolInfo>;  // by pool id
using IconMap = std::unordered_map<std::int64_t, std::string>;         // by doll or weapon id
using ItemDataMap = IdIndex<Item>;                                     // by item id
using LangDataMap = IdIndex<std::string>;                              // by text id

// Folder below "Table" of the server-specific tables: "" for "cn" (exact match), else the code.
std::string ServerTableDir(const std::string& server);

// The language table for a server and the page's language code ("zh-CN", "zh-TW", "en", "ja",
// "kr", or empty): "cn" always reads the simplified Chinese table; other servers read traditional
// Chinese for either Chinese, Japanese for "ja", Korean for "kr" and English for anything else.
// Comparisons are exact. Answers the table's message name, e.g. "LangPackageTableEnusData".
std::string LangTableName(const std::string& server, const std::string& lang);

// Pool id -> classification, from <dir>/Table/<server dir>/GachaData.bytes. The first id text that
// does not parse fails the whole call.
Result<std::shared_ptr<const GachaPoolMap>> GetGachaPoolMap(const std::string& gameDataDir,
                                                            const std::string& server);

// The pool types the game lists, in table order with duplicates kept, from
// <dir>/Table/GachaTypeListData.bytes (the same for every server). No rows: an empty list.
Result<std::vector<std::int64_t>> GetGachaPoolTypeList(const std::string& gameDataDir);

// Doll id -> "Avatar_Head_<code>UP.png", from GunData.bytes in the server's folder.
Result<std::shared_ptr<const IconMap>> GetDollIconMap(const std::string& gameDataDir,
                                                      const std::string& server);

// Weapon id -> "<code>_256.png", from GunWeaponData.bytes in the server's folder.
Result<std::shared_ptr<const IconMap>> GetWeaponIconMap(const std::string& gameDataDir,
                                                        const std::string& server);

// Item id -> its row (id, name reference, type, rank), from ItemData.bytes in the server's folder.
Result<std::shared_ptr<const ItemDataMap>> GetItemDataMap(const std::string& gameDataDir,
                                                          const std::string& server);

// Text id -> text, from the language table LangTableName picks, directly below "Table".
Result<std::shared_ptr<const LangDataMap>> GetLangDataMap(const std::string& gameDataDir,
                                                          const std::string& server,
                                                          const std::string& lang);

// What the calls above build, from the bytes of a table file instead of the file itself, with
// the same errors; path only names the file in them. Nothing is cached.
Result<GachaPoolMap> DecodeGachaPoolMap(std::string_view fileBytes, std::string_view path);
Result<std::vector<std::int64_t>> DecodeGachaPoolTypeList(std::string_view fileBytes,
                                                          std::string_view path);
Result<IconMap> DecodeDollIconMap(std::string_view fileBytes, std::string_view path);
Result<IconMap> DecodeWeaponIconMap(std::string_view fileBytes, std::string_view path);
Result<ItemDataMap> DecodeItemDataMap(std::string_view fileBytes, std::string_view path);
// tableName is a message name as LangTableName answers it; any other name is an error.
Result<LangDataMap> DecodeLangDataMap(std::string_view fileBytes, std::string_view tableName,
                                      std::string_view path);

}  // namespace tallyglass::service
