#include "platform/proxy_source.h"

namespace tallyglass::platform {

const ProxySource& SystemProxySource() {
  static const FixedProxySource source(
      {{"ProxyEnable", RegistryValue::Number(0)}, {"ProxyServer", RegistryValue::Text("")}});
  return source;
}

}  // namespace tallyglass::platform
