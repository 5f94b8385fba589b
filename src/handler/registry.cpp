#include "handler/registry.h"

namespace tallyglass::handler {

Reply Registry::Call(std::string_view name, const Json& args) const {
  auto it = methods_.find(name);
  if (it == methods_.end()) {
    return Reply{nullptr, "unknown method: " + std::string(name)};
  }
  if (!args.is_array()) return ArgumentError("arguments are not a JSON array");
  if (gate_ && it->second.use == StoreUse::Needed) {
    if (auto refused = gate_()) return Reply{nullptr, std::move(*refused)};
  }
  // Bound methods answer errors as values; anything thrown is a fault of ours, and must not
  // cross into the shell's C callbacks.
  try {
    return it->second.run(args);
  } catch (const std::exception& e) {
    return Reply{nullptr, std::string("internal error: ") + e.what()};
  }
}

Reply Registry::Call(std::string_view name, std::string_view args_json) const {
  auto args = ParsePageJson(args_json);
  if (!args && args.error() == JsonRefusal::TooDeep) {
    return ArgumentError("arguments nest deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  if (!args) return ArgumentError("arguments are not valid JSON");
  return Call(name, *args);
}

}  // namespace tallyglass::handler
