// Looks at an X display from outside the program under test: top-level windows by title, their
// geometry and pixels, and the close request a window manager would send.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace tallyglass::testing {

struct TopLevel {
  Window id;
  int x, y, width, height;
  bool viewable;
};

class X11Probe {
 public:
  explicit X11Probe(const std::string& display);
  ~X11Probe();
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;

  bool ok() const { return display_ != nullptr; }
  // Top-level windows whose WM_NAME is title.
  std::vector<TopLevel> Find(const std::string& title);
  // How many distinct colours the window's pixels have, up to limit.
  int DistinctColours(Window w, int limit);
  // WM_DELETE_WINDOW, as a window manager sends for Alt+F4 or the close button.
  void RequestClose(Window w);
  // Gives w the keyboard focus and presses and releases the key (a keysym name: "Return").
  void PressKey(Window w, const char* key);

 private:
  Display* display_;
};

}  // namespace tallyglass::testing
