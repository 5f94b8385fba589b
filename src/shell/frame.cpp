#include "shell/frame.h"

namespace tallyglass::shell {
namespace {

const char* CursorName(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
  }
  return "default";
}

}  // namespace

std::optional<GdkWindowEdge> EdgeAt(double x, double y, int width, int height) {
  const bool left = x < kResizeBand;
  const bool right = x >= width - kResizeBand;
  const bool top = y < kResizeBand;
  const bool bottom = y >= height - kResizeBand;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

Frame::Frame(GtkWindow* window, GtkWidget* view) : window_(window), view_(view) {
  gtk_widget_add_events(view_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                   GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK);
  // Connected before the view's own handlers, so a press in the band never reaches the page.
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(OnPress), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(OnRelease), this);
  g_signal_connect(view_, "leave-notify-event", G_CALLBACK(OnLeave), this);
}

Frame::~Frame() {
  g_signal_handlers_disconnect_by_data(view_, this);
  Watch(nullptr);
}

bool Frame::FullScreen() const {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
  return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
}

std::optional<GdkWindowEdge> Frame::EdgeFor(double x, double y) const {
  if (FullScreen()) return std::nullopt;
  GtkAllocation a;
  gtk_widget_get_allocation(view_, &a);
  return EdgeAt(x, y, a.width, a.height);
}

void Frame::Watch(GdkWindow* window) {
  if (watched_) {
    g_signal_handlers_disconnect_by_data(watched_, this);
    g_object_remove_weak_pointer(G_OBJECT(watched_), reinterpret_cast<gpointer*>(&watched_));
  }
  watched_ = window;
  if (!watched_) return;
  g_object_add_weak_pointer(G_OBJECT(watched_), reinterpret_cast<gpointer*>(&watched_));
  g_signal_connect(watched_, "notify::cursor", G_CALLBACK(OnCursorChanged), this);
}

void Frame::ShowEdge(std::optional<GdkWindowEdge> edge) {
  if (edge == edge_) return;
  GdkWindow* w = gtk_widget_get_window(view_);
  if (!w) return;
  // The view sets the page's cursor whenever the web process answers, which can be after the
  // pointer entered the band (the answer to a release there, say): such a cursor is kept for
  // later and the resize cursor stays.
  if (w != watched_) Watch(w);
  if (!edge_) {
    // Entering the band: keep the page's cursor to put back on the way out.
    saved_cursor_ = RefObject(gdk_window_get_cursor(w));
  }
  edge_ = edge;
  band_cursor_.reset();
  if (edge) {
    band_cursor_.reset(gdk_cursor_new_from_name(gdk_window_get_display(w), CursorName(*edge)));
    gdk_window_set_cursor(w, band_cursor_.get());
  } else {
    gdk_window_set_cursor(w, saved_cursor_.get());
    saved_cursor_.reset();
  }
}

void Frame::OnCursorChanged(GdkWindow* window, GParamSpec*, gpointer data) {
  auto* self = static_cast<Frame*>(data);
  if (!self->edge_ || !self->band_cursor_) return;
  GdkCursor* now = gdk_window_get_cursor(window);
  if (now == self->band_cursor_.get()) return;  // also the notification of the line below
  self->saved_cursor_ = RefObject(now);
  gdk_window_set_cursor(window, self->band_cursor_.get());
}

gboolean Frame::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<Frame*>(data);
  // While a button is held the pointer belongs to whatever it pressed (a text selection, a
  // scroll bar); the band only counts for a free pointer.
  if (event->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) {
    if (self->edge_) self->ShowEdge(std::nullopt);
    return FALSE;
  }
  self->ShowEdge(self->EdgeFor(event->x, event->y));
  return self->edge_ ? TRUE : FALSE;
}

gboolean Frame::OnPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<Frame*>(data);
  if (auto edge = self->EdgeFor(event->x, event->y)) {
    // Every press in the band, of any button and its double-click copies too, is the frame's;
    // a primary one starts the resize.
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
      self->press_.reset();
      self->ShowEdge(edge);
      ++self->resizes_started_;
      gtk_window_begin_resize_drag(self->window_, *edge, static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
    }
    return TRUE;
  }
  if (event->type != GDK_BUTTON_PRESS) return FALSE;  // the double and triple click copies
  self->press_ = Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

gboolean Frame::OnRelease(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<Frame*>(data)->press_.reset();
  return FALSE;
}

gboolean Frame::OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  auto* self = static_cast<Frame*>(data);
  // A grab taking the pointer is not the pointer leaving.
  if (event->mode == GDK_CROSSING_NORMAL) self->ShowEdge(std::nullopt);
  return FALSE;
}

void Frame::BeginMove() {
  if (!press_ || press_->button != GDK_BUTTON_PRIMARY || FullScreen()) return;
  Press p = *press_;
  press_.reset();
  ++moves_started_;
  gtk_window_begin_move_drag(window_, static_cast<gint>(p.button), static_cast<gint>(p.x_root),
                             static_cast<gint>(p.y_root), p.time);
}

}  // namespace tallyglass::shell
