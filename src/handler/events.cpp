#include "handler/events.h"

namespace tallyglass::handler {

Json EventMessage(std::string_view name, const Json& data) {
  Json message = Json::object();
  message["name"] = name;
  message["data"] = data;
  return message;
}

}  // namespace tallyglass::handler
