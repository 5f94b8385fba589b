// Moving and resizing the frameless window. GTK/WebKit main thread only.
//
// Resizing is handled here, before the page sees the pointer: in the 6 px band along the edges
// the view shows the resize cursor of that edge or corner, and a primary press there starts the
// system resize and is swallowed. Moving is asked for by the page runtime (runtime/frame.js),
// which alone knows whether the press landed on a drag region; the system move needs the live
// press (Wayland refuses a move without one; on X11 the window manager then owns the release),
// so every press on the view is remembered until its release. Nothing moves or resizes in full
// screen.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "shell/gobject_ptr.h"

namespace tallyglass::shell {

inline constexpr int kResizeBand = 6;

// The edge or corner under (x, y) in a width x height window, with corners first, or nothing.
std::optional<GdkWindowEdge> EdgeAt(double x, double y, int width, int height);

class Frame {
 public:
  // Watches view's pointer events; window is its top-level. Both must outlive the Frame.
  Frame(GtkWindow* window, GtkWidget* view);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // The page asks for a move: starts the system move from the press still held, if any.
  void BeginMove();

  // How often a system move or resize was started; without a window manager they do nothing
  // visible, so tests read these.
  int moves_started() const { return moves_started_; }
  int resizes_started() const { return resizes_started_; }

 private:
  struct Press {
    guint button;
    gdouble x_root, y_root;
    guint32 time;
  };

  static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean OnPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
  static void OnCursorChanged(GdkWindow* window, GParamSpec*, gpointer self);

  bool FullScreen() const;
  std::optional<GdkWindowEdge> EdgeFor(double x, double y) const;
  void ShowEdge(std::optional<GdkWindowEdge> edge);
  // Follows the cursor changes of window (the view's), and no longer those of the one before.
  void Watch(GdkWindow* window);

  GtkWindow* window_;
  GtkWidget* view_;
  std::optional<Press> press_;
  std::optional<GdkWindowEdge> edge_;    // the band the pointer is in, when a resize cursor shows
  gobject_ptr<GdkCursor> saved_cursor_;  // the page's cursor while a resize cursor shows
  gobject_ptr<GdkCursor> band_cursor_;   // the resize cursor showing
  GdkWindow* watched_ = nullptr;  // the view's window, whose cursor changes are watched (weak)
  int moves_started_ = 0;
  int resizes_started_ = 0;
};

}  // namespace tallyglass::shell
