// A release is put in place only after its signed manifest checks out against the configured key
// and names this program's artefact, the version asked for and the downloaded bytes, so nothing
// but the release the maker published for this request is ever run; every failure before the
// swap leaves the disk as it was.
#include "handler/update.h"

#include <cstdio>
#include <cstdlib>

#include "platform/self_replace.h"
#include "request/latest_version.h"
#include "util/error_text.h"
#include "util/release_signature.h"

#ifndef TALLYGLASS_VERSION
#error "the build defines TALLYGLASS_VERSION"
#endif

namespace tallyglass::handler {

std::string Update::GetVersion() { return TALLYGLASS_VERSION; }

Result<std::string> Update::GetLatestVersion() {
  // A version check still waiting when the program ends stops with it.
  request::ClientOptions options;
  options.stop = outlets_.Stopping();
  auto latest = request::GetLatestVersion(request::LoadUpdateConfig(), options);
  if (!latest) return FailNamed(latest.error(), ErrorId::LatestVersion);
  return latest;
}

Result<void> Update::UpdateTo(std::string version) {
  auto config = request::LoadUpdateConfig();
  // The path must be taken before the swap: afterwards it names the old file.
  auto target = platform::RunningExecutable();
  if (!target) return FailNamed(target.error(), ErrorId::Replace);

  auto release = request::DownloadRelease(config, version);
  if (!release) return FailNamed(release.error(), ErrorId::Download);
  if (auto ok = util::VerifyRelease({release->file, release->manifest, release->signature},
                                    config.artefact, version, config.public_key_hex);
      !ok) {
    return FailNamed(ok.error(), ErrorId::Signature);
  }
  if (auto r = platform::ReplaceExecutable(*target, release->file); !r) {
    return FailNamed(r.error(), ErrorId::Replace);
  }
  if (before_restart_) before_restart_();
  if (auto r = platform::StartDetached(*target); !r) return FailNamed(r.error(), ErrorId::Replace);

  // The new program runs; end this one at once. Calls still running are cut off where they
  // stand, and each statement they completed is already committed.
  std::fflush(nullptr);
  platform::ExitNow(0);
}

void Update::Bind(Registry& registry, bool self_update) {
  registry.Bind("handler.App.GetVersion", this, &Update::GetVersion, StoreUse::NotNeeded);
  registry.Bind("handler.App.GetLatestVersion", this, &Update::GetLatestVersion,
                StoreUse::NotNeeded);
  if (self_update) {
    registry.Bind("handler.App.UpdateTo", this, &Update::UpdateTo, StoreUse::NotNeeded);
  } else {
    registry.Bind(
        "handler.App.UpdateTo", +[](std::string) -> Result<void> { return Fail(ErrorId::Updates); },
        StoreUse::NotNeeded);
  }
}

}  // namespace tallyglass::handler
