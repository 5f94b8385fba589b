#include "handler/registry.h"

namespace tallyglass::handler {

Json ReplyJson(const Reply& reply, Json out) {
  out["result"] = reply.error ? Json(nullptr) : reply.result;
  out["error"] = reply.error ? Json(*reply.error) : Json(nullptr);
  if (reply.error) {
    out["errorId"] = reply.error_id.empty() ? NameOf(ErrorId::Other) : reply.error_id;
    if (reply.cause) out["cause"] = *reply.cause;
  }
  return out;
}

Reply Registry::Call(std::string_view name, const Json& args) const {
  auto it = methods_.find(name);
  if (it == methods_.end()) {
    return Reply::Failure("unknown method: " + std::string(name), ErrorId::UnknownMethod);
  }
  if (!args.is_array()) return ArgumentError("arguments are not a JSON array");
  if (gate_ && it->second.use == StoreUse::Needed) {
    if (auto refused = gate_()) {
      return Reply{nullptr, refused->text, std::nullopt, Named(*refused, ErrorId::Other).id};
    }
  }
  // Bound methods answer errors as values; anything thrown is a fault of ours, and must not
  // cross into the shell's C callbacks.
  try {
    return it->second.run(args);
  } catch (const std::exception& e) {
    return Reply::Failure(std::string("internal error: ") + e.what(), ErrorId::Internal);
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
