#include "platform/app_browser.h"

namespace tallyglass::platform {

// Linux has no App Paths and no Program Files; the window program has a window of its own.
BrowserPlaces SystemBrowserPlaces() {
  return BrowserPlaces{.app_path = nullptr, .env = nullptr, .is_file = nullptr};
}

}  // namespace tallyglass::platform
