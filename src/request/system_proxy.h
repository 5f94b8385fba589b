// The proxy that the per-user setting asks for, read afresh for every client.
#pragma once

#include <optional>
#include <string>

#include "platform/proxy_source.h"
#include "util/result.h"

namespace tallyglass::request {

// The proxy URL ("http://" + ProxyServer) when ProxyEnable is exactly 1 and ProxyServer is not
// empty; nullopt for no proxy, also when ProxyEnable is missing. A key that can't be opened, a
// missing ProxyServer while the proxy is on and a value of the wrong type are errors with the
// source's text; a text that isn't a URL behind "http://" is an error with the URL parser's text
// that quotes it with any user name and password hidden. The key is closed on every way out.
Result<std::optional<std::string>> getSystemProxy(const platform::ProxySource& source);

}  // namespace tallyglass::request
