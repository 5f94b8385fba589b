// The page in an app window of the system's browser (Edge, else Chrome; platform/app_browser.h):
// the browser started with --app=<address> shows one window with no tabs, address bar or menus,
// and with a profile folder of the program's own (--user-data-dir) that window is a browser
// process of its own, which the program starts, places and watches. Windows only starts one; what
// the command line holds is worked out here for any system, so it can be tested anywhere.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace tallyglass::shell {

inline constexpr int kWindowWidth = 1600;
inline constexpr int kWindowHeight = 900;

// In the browser's own units (device-independent pixels).
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The 1600 x 900 window centred in the work area; a smaller work area still gets the whole
// size, centred and partly off screen.
Rect CentredWindow(const Rect& work_area);

// The page's address with what tells the page runtime it is in an app window (window=app), which
// survives reloads in the address itself.
std::string AppWindowAddress(const std::string& address);

// The browser's profile folder inside the program's own (platform::ProfileDir).
std::string AppWindowProfile(const std::string& profile_dir);

// The arguments after the program's name.
std::vector<std::string> AppWindowArguments(const std::string& address, const std::string& profile,
                                            const Rect& window);

// A Windows command line that CommandLineToArgvW (and every program built with the usual C
// runtime) splits back into exactly these arguments.
std::string WindowsCommandLine(const std::vector<std::string>& argv);

// Windows only. A started browser process, its handle kept until the object goes.
class BrowserProcess {
 public:
  // Starts exe with the arguments; its window is the page's.
  static Result<BrowserProcess> Start(const std::string& exe,
                                      const std::vector<std::string>& arguments);
  BrowserProcess(BrowserProcess&& other) noexcept;
  BrowserProcess& operator=(BrowserProcess&&) = delete;
  ~BrowserProcess();

  // Blocks until the process has ended.
  void WaitForEnd() const;

 private:
  BrowserProcess() = default;
  void* process_ = nullptr;
};

// Windows only: the primary monitor's work area (the screen without the task bar), in
// device-independent pixels.
Rect PrimaryWorkArea();

}  // namespace tallyglass::shell
