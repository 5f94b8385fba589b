#include "request/latest_version.h"

#include "util/error_text.h"

namespace tallyglass::request {
namespace {

// A client for the download: the per-user proxy setting is not consulted, and there is no
// overall time limit (a release is large), only the stall limit. The body cap fits executables.
Result<HttpClient> DownloadClient() {
  static const platform::FixedProxySource kNoSystemProxy(
      {{"ProxyEnable", platform::RegistryValue::Number(0)}});
  ClientOptions options;
  options.proxy_source = &kNoSystemProxy;
  options.max_body = std::size_t{512} << 20;
  options.total_timeout = std::chrono::seconds{0};
  return NewHttpClient(options);
}

}  // namespace

std::string EscapePathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("-._~!$&'()*+=:@").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string ReleaseUrl(const UpdateConfig& config, std::string_view version) {
  return config.download_base_url + "/Tallyglass/" + EscapePathSegment(version) + "/" +
         config.artefact;
}

Result<std::string> GetLatestVersion(const UpdateConfig& config, const ClientOptions& options) {
  auto client = NewHttpClient(options);
  if (!client) return Fail(client.error());
  auto response = client->Do("GET", config.version_base_url + "/Tallyglass/version", {}, {});
  if (!response) return Fail(response.error());
  if (response->status != 200) return Fail(response->status_text);
  return std::move(response->body);
}

Result<Release> DownloadRelease(const UpdateConfig& config, std::string_view version) {
  auto client = DownloadClient();
  if (!client) return Fail(client.error());
  std::string url = ReleaseUrl(config, version);
  // The artefact first, so a version the host does not have answers its plain status text.
  auto file = client->Do("GET", url, {}, {});
  if (!file) return Fail(file.error());
  if (file->status != 200) return Fail(file->status_text);

  Release release{std::move(file->body), {}, {}};
  struct Part {
    std::string* into;
    const char* suffix;
    const char* name;
  } parts[] = {{&release.manifest, ".manifest", "manifest"},
               {&release.signature, ".manifest.sig", "signature"}};
  for (const auto& part : parts) {
    auto response = client->Do("GET", url + part.suffix, {}, {});
    if (!response) return Fail(response.error());
    if (response->status != 200) {
      return Fail(ErrorId::MissingPart,
                  {{"part", std::string(part.name) + " (" + response->status_text +
                                "); the update was refused"}});
    }
    *part.into = std::move(response->body);
  }
  return release;
}

}  // namespace tallyglass::request
