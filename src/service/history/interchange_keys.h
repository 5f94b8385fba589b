// The keys of the interchange file, as the validator knows them: each name the file defines, in
// any object, and Other for every name it does not. Pure functions: safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tallyglass::service {

// Grouped by the object that holds them, each group named after its last key.
enum class InterchangeKey : std::uint8_t {
  Other,
  Info,
  Gfl2,  // top
  ExportApp,
  ExportAppVersion,
  ExportTimestamp,
  Version,  // info
  Uid,
  Server,
  Timezone,
  Lang,
  List,  // account
  PoolType,
  PoolId,
  ItemId,
  Timestamp,
  Time,  // pull
  Manual,
  ManualId,
  Removed,  // pulls entered by hand (v1.1)
};

// The name of a key, as the file writes it ("?" for Other): for the places errors name.
std::string_view InterchangeKeyName(InterchangeKey key);

// Defined here so that the call is inlined: every key of a file goes through it.
namespace interchange_keys {
// Keys of four, seven and nine letters: one of several names, picked by the first letter.
constexpr InterchangeKey keyOfFour(std::string_view text) {
  auto either = [&](std::string_view name, InterchangeKey key) {
    return text == name ? key : InterchangeKey::Other;
  };
  switch (text[0]) {
    case 'i':
      return either("info", InterchangeKey::Info);
    case 'g':
      return either("gfl2", InterchangeKey::Gfl2);
    case 'l':
      return text[1] == 'a' ? either("lang", InterchangeKey::Lang)
                            : either("list", InterchangeKey::List);
    case 't':
      return either("time", InterchangeKey::Time);
    default:
      return InterchangeKey::Other;
  }
}

constexpr InterchangeKey keyOfSeven(std::string_view text) {
  auto either = [&](std::string_view name, InterchangeKey key) {
    return text == name ? key : InterchangeKey::Other;
  };
  switch (text[0]) {
    case 'v':
      return either("version", InterchangeKey::Version);
    case 'p':
      return either("pool_id", InterchangeKey::PoolId);
    case 'i':
      return either("item_id", InterchangeKey::ItemId);
    case 'r':
      return either("removed", InterchangeKey::Removed);
    default:
      return InterchangeKey::Other;
  }
}

constexpr InterchangeKey keyOfNine(std::string_view text) {
  auto either = [&](std::string_view name, InterchangeKey key) {
    return text == name ? key : InterchangeKey::Other;
  };
  switch (text[0]) {
    case 'p':
      return either("pool_type", InterchangeKey::PoolType);
    case 'm':
      return either("manual_id", InterchangeKey::ManualId);
    default:
      return either("timestamp", InterchangeKey::Timestamp);
  }
}
}  // namespace interchange_keys

// Every pull has eight keys: the size and a letter pick the one name each could be, so a key
// costs at most one comparison.
inline constexpr InterchangeKey InterchangeKeyOf(std::string_view text) {
  auto either = [&](std::string_view name, InterchangeKey key) {
    return text == name ? key : InterchangeKey::Other;
  };
  switch (text.size()) {
    case 3:
      return either("uid", InterchangeKey::Uid);
    case 4:
      return interchange_keys::keyOfFour(text);
    case 6:
      return text[0] == 'm' ? either("manual", InterchangeKey::Manual)
                            : either("server", InterchangeKey::Server);
    case 7:
      return interchange_keys::keyOfSeven(text);
    case 8:
      return either("timezone", InterchangeKey::Timezone);
    case 9:
      return interchange_keys::keyOfNine(text);
    case 10:
      return either("export_app", InterchangeKey::ExportApp);
    case 16:
      return either("export_timestamp", InterchangeKey::ExportTimestamp);
    case 18:
      return either("export_app_version", InterchangeKey::ExportAppVersion);
    default:
      return InterchangeKey::Other;
  }
}

}  // namespace tallyglass::service
