#include "support/x11_probe.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <set>

namespace tallyglass::testing {

X11Probe::X11Probe(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  // A window can go away between listing and asking about it; Xlib's default handler would end
  // the test process for that.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

X11Probe::~X11Probe() {
  if (display_) XCloseDisplay(display_);
}

std::vector<TopLevel> X11Probe::Find(const std::string& title) {
  std::vector<TopLevel> found;
  Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    char* name = nullptr;
    if (!XFetchName(display_, children[i], &name) || !name) continue;
    bool match = title == name;
    XFree(name);
    if (!match) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, children[i], &a)) continue;
    found.push_back({children[i], a.x, a.y, a.width, a.height, a.map_state == IsViewable});
  }
  if (children) XFree(children);
  return found;
}

int X11Probe::DistinctColours(Window w, int limit) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display_, w, &a)) return 0;
  XImage* image = XGetImage(display_, w, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!image) return 0;
  std::set<unsigned long> colours;
  for (int y = 0; y < a.height && static_cast<int>(colours.size()) < limit; y += 2) {
    for (int x = 0; x < a.width && static_cast<int>(colours.size()) < limit; x += 2) {
      colours.insert(XGetPixel(image, x, y));
    }
  }
  XDestroyImage(image);
  return static_cast<int>(colours.size());
}

void X11Probe::RequestClose(Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, w, False, NoEventMask, &e);
  XFlush(display_);
}

void X11Probe::PressKey(Window w, const char* key) {
  XSetInputFocus(display_, w, RevertToParent, CurrentTime);
  KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(key));
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XFlush(display_);
}

}  // namespace tallyglass::testing
