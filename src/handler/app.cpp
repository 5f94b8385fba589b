#include "handler/app.h"

namespace tallyglass::handler {

void App::Bind(Registry& registry, BindOptions options) {
  settings_.Bind(registry);
  statistics_.Bind(registry);
  shared_.Bind(registry);
  sync_.Bind(registry);
  transfer_.Bind(registry);
  manual_.Bind(registry);
  store_.Bind(registry);
  update_.Bind(registry, options.self_update);
}

}  // namespace tallyglass::handler
