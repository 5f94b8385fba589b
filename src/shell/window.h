// The program's one window: a frameless GTK window holding a WebKitGTK view that shows the
// embedded page from the internal origin tallyglass://app/ and lets page script call the bound
// methods and the window operations. Create, Run and everything else here belong to the GTK main
// thread; bound-method calls run on threads of their own and their replies come back to it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "handler/events.h"
#include "handler/registry.h"
#include "shell/asset_server.h"
#include "shell/call_bridge.h"
#include "shell/frame.h"
#include "shell/gobject_ptr.h"
#include "shell/software_rendering.h"
#include "util/result.h"

namespace tallyglass::shell {

inline constexpr const char* kScheme = "tallyglass";
inline constexpr const char* kOrigin = "tallyglass://app";
// The icon the package installs in the hicolor theme, named after the application id.
inline constexpr const char* kIconName = "com.quillor.Tallyglass";
inline constexpr int kWidth = 1600;
inline constexpr int kHeight = 900;
// A page whose renderer dies this often within kRendererDeathSpan is not loaded again by itself
// (it would die on every load, for ever): the player is asked whether to reload or quit.
inline constexpr int kRendererDeathsBeforeAsking = 3;
inline constexpr std::chrono::seconds kRendererDeathSpan{60};
// The title and the first line of that question.
inline constexpr const char* kPageStoppedTitle = "The page stopped working";

struct ShellOptions {
  const handler::Registry* registry = nullptr;  // must outlive every call
  const AssetServer* assets = nullptr;          // must outlive the shell
  std::string profile_dir;                      // the web view's data and cache
  // Counts the page's calls while they run, so that the program can wait for them before it
  // ends; nullptr counts nothing. Must outlive every call.
  CallTracker* calls = nullptr;
  // Where the GPU's render nodes are looked for: the page is drawn on the GPU when one there
  // opens (software_rendering.h).
  std::filesystem::path dri_dir = "/dev/dri";
};

// Delivers the backend's events into the page of one view: each event runs one line of script
// in the page on the main thread, which hands {"name", "data"} to the page runtime
// (runtime/bridge.js). Emit is safe from any thread, also before a view is attached and after it
// is gone: such events are dropped. Must outlive the main loop's pending work (the program keeps
// it for the life of the process).
class PageEvents : public handler::EventSink {
 public:
  PageEvents();
  ~PageEvents() override;
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;

  // Main thread; nullptr detaches.
  void Attach(WebKitWebView* view);
  void Emit(std::string_view name, const handler::Json& data) override;

 private:
  static gboolean Deliver(gpointer pending);

  GWeakRef view_;
};

class Shell {
 public:
  // Opens the display and builds the hidden window and its view, then starts loading the page.
  // Fails with the reason when there is no display to open.
  static Result<std::unique_ptr<Shell>> Create(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the main loop until Quit (the page, a close request, SIGINT or SIGTERM).
  void Run();
  void Quit();

  GtkWindow* window() const { return window_.get(); }
  WebKitWebView* view() const { return view_; }
  const Frame& frame() const { return *frame_; }
  bool shown() const { return shown_; }
  // How the page is drawn now: chosen at start, and kSoftware after its renderer crashed while
  // the GPU drew it.
  Rendering rendering() const { return rendering_; }

 private:
  Shell(ShellOptions options, Rendering rendering)
      : options_(std::move(options)), rendering_(rendering) {}
  // Build's steps, in this order: the context (profile, caches, the internal scheme), the
  // content manager (the page's message channel), the view with its settings, the window around
  // it, then the window's and the view's signals.
  Result<void> Build();
  Result<void> MakeContext();
  Result<void> MakeContentManager();
  Result<void> MakeView();
  void MakeWindow();
  void ConnectSignals();
  void WindowOperation(const std::string& op, JSCValue* from, WebKitScriptMessageReply* reply);

  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static gboolean OnScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer self);
  static void OnStoppedResponse(GtkDialog* dialog, gint response, gpointer self);
  static void OnResponsiveChanged(WebKitWebView*, GParamSpec*, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnSignal(gpointer self);

  void ShowWindow();
  void LoadPage();
  void AskAfterRendererDeaths();
  void Serve(WebKitURISchemeRequest* request);
  void Receive(JSCValue* value, WebKitScriptMessageReply* reply);

  struct WidgetDestroy {
    void operator()(GtkWindow* window) const { gtk_widget_destroy(GTK_WIDGET(window)); }
  };

  // Declared so that they go in reverse: the frame, then the window and its view, then what the
  // view was made with.
  ShellOptions options_;
  gobject_ptr<WebKitWebContext> context_;
  gobject_ptr<WebKitUserContentManager> content_;
  std::unique_ptr<GtkWindow, WidgetDestroy> window_;  // GTK's top-level list holds it otherwise
  WebKitWebView* view_ = nullptr;                     // owned by window_
  std::unique_ptr<Frame> frame_;
  Rendering rendering_;
  bool shown_ = false;
  bool running_ = false;
  guint signal_sources_[2] = {0, 0};
  // When the page's renderer died, within the last kRendererDeathSpan.
  std::deque<std::chrono::steady_clock::time_point> renderer_deaths_;
  GtkWidget* stopped_dialog_ = nullptr;  // the question after too many deaths, while shown
};

}  // namespace tallyglass::shell
