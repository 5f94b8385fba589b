#include "shell/window.h"

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "logger/logger.h"
#include "shell/call_bridge.h"
#include "shell/software_rendering.h"

namespace tallyglass::shell {
namespace {

constexpr const char* kChannel = "tallyglass";

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};

// A call's reply on its way from the worker thread back to the main thread.
struct PendingReply {
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply;
  gobject_ptr<JSCContext> js;  // the context the page's message came from
  std::string text;
};

gboolean DeliverReply(gpointer data) {
  std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
  g_autoptr(JSCValue) value = jsc_value_new_string(p->js.get(), p->text.c_str());
  webkit_script_message_reply_return_value(p->reply.get(), value);
  return G_SOURCE_REMOVE;
}

void ReplyNow(WebKitScriptMessageReply* reply, JSCValue* from, const std::string& text) {
  g_autoptr(JSCValue) value = jsc_value_new_string(jsc_value_get_context(from), text.c_str());
  webkit_script_message_reply_return_value(reply, value);
}

const char* TerminationReason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "ended on request";
  }
  return "ended";
}

// Automation (WebDriver) is for end-to-end tests of the real window and stays off unless the
// environment asks for it: an automated view can be driven by any local WebDriver client.
bool AutomationRequested() {
  const char* value = std::getenv("TALLYGLASS_AUTOMATION");
  return value && std::string_view(value) == "1";
}

// A WebDriver session gets the program's one view rather than a window of its own.
WebKitWebView* OnAutomationCreateWebView(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnAutomationCreateWebView), view);
}

WebKitHardwareAccelerationPolicy AccelerationPolicy(Rendering rendering) {
  return rendering == Rendering::kHardware ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                           : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

bool IsInternal(const char* uri) {
  std::string_view u = uri ? uri : "";
  std::string_view origin = kOrigin;
  return u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/');
}

// Hands one event to the page runtime, which listens for it (runtime/bridge.js); message is the
// function's argument, the event as JSON text.
constexpr const char* kDeliverEvent =
    "window.dispatchEvent(new CustomEvent('tallyglass:event', { detail: message }))";

// An event on its way from the emitting thread to the main thread.
struct PendingEvent {
  PageEvents* events;
  std::string message;
};

}  // namespace

PageEvents::PageEvents() { g_weak_ref_init(&view_, nullptr); }

PageEvents::~PageEvents() { g_weak_ref_clear(&view_); }

void PageEvents::Attach(WebKitWebView* view) { g_weak_ref_set(&view_, view); }

void PageEvents::Emit(std::string_view name, const handler::Json& data) {
  auto* pending =
      new PendingEvent{this, handler::EventMessage(name, data)
                                 .dump(-1, ' ', false, handler::Json::error_handler_t::replace)};
  g_idle_add_full(G_PRIORITY_DEFAULT, Deliver, pending, nullptr);
}

gboolean PageEvents::Deliver(gpointer data) {
  std::unique_ptr<PendingEvent> p(static_cast<PendingEvent*>(data));
  gobject_ptr<WebKitWebView> view(static_cast<WebKitWebView*>(g_weak_ref_get(&p->events->view_)));
  if (!view) return G_SOURCE_REMOVE;
  // The message goes in as an argument, never spliced into the script's text.
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "message", "s", p->message.c_str());
  webkit_web_view_call_async_javascript_function(view.get(), kDeliverEvent, -1,
                                                 g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

Result<std::unique_ptr<Shell>> Shell::Create(ShellOptions options) {
  if (!options.registry || !options.assets) return Fail("shell needs a registry and assets");
  const Rendering rendering = ChooseRendering(options.dri_dir);
  if (rendering == Rendering::kSoftware) UseSoftwareRendering();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return Fail(std::string("cannot open display: ") + (display ? display : ""));
  }
  std::unique_ptr<Shell> shell(new Shell(std::move(options), rendering));
  if (auto built = shell->Build(); !built) return Fail(built.error());
  return shell;
}

Result<void> Shell::Build() {
  if (auto made = MakeContext(); !made) return made;
  if (auto made = MakeContentManager(); !made) return made;
  if (auto made = MakeView(); !made) return made;
  MakeWindow();
  ConnectSignals();
  LoadPage();
  return {};
}

Result<void> Shell::MakeContext() {
  // Profile: local storage and the like in the profile folder, the HTTP cache below it.
  std::string cache_dir = (std::filesystem::path(options_.profile_dir) / "Cache").string();
  g_autoptr(WebKitWebsiteDataManager) data =
      webkit_website_data_manager_new("base-data-directory", options_.profile_dir.c_str(),
                                      "base-cache-directory", cache_dir.c_str(), nullptr);
  context_.reset(webkit_web_context_new_with_website_data_manager(data));
  if (!context_) return Fail("cannot create the web view's context");
  WebKitWebContext* context = context_.get();
  // One local page with no history: the smallest caches do.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_sandbox_enabled(context, TRUE);

  webkit_web_context_register_uri_scheme(context, kScheme, OnSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  return {};
}

Result<void> Shell::MakeContentManager() {
  content_.reset(webkit_user_content_manager_new());
  std::string detailed = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect(content_.get(), detailed.c_str(), G_CALLBACK(OnScriptMessage), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(),
                                                                              kChannel, nullptr)) {
    return Fail("cannot register the page's message channel");
  }
  return {};
}

Result<void> Shell::MakeView() {
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // On the GPU where one can be used, on the CPU otherwise (software_rendering.h).
  webkit_settings_set_hardware_acceleration_policy(settings, AccelerationPolicy(rendering_));
  logger::Info().Str("rendering", RenderingName(rendering_)).Msg("drawing the page");

  // The context must allow automation before a view controlled by it is made.
  WebKitWebContext* context = context_.get();
  const bool automated = AutomationRequested();
  if (automated) webkit_web_context_set_automation_allowed(context, TRUE);
  // The view starts floating; the window's container takes it in MakeWindow.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_.get(), "settings", settings,
                                       "is-controlled-by-automation",
                                       static_cast<gboolean>(automated), nullptr));
  if (!view_) return Fail("cannot create the web view");
  if (automated) {
    g_signal_connect(context, "automation-started", G_CALLBACK(OnAutomationStarted), view_);
  }
  const GdkRGBA white = {1.0, 1.0, 1.0, 1.0};
  webkit_web_view_set_background_color(view_, &white);
  return {};
}

void Shell::MakeWindow() {
  window_.reset(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = window_.get();
  gtk_window_set_title(window, "Tallyglass");
  gtk_window_set_default_icon_name(kIconName);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_default_size(window, kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kWidth;
  hints.min_height = kHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #ffffff; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  frame_ = std::make_unique<Frame>(window, GTK_WIDGET(view_));
}

void Shell::ConnectSignals() {
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsiveChanged),
                   this);
  // No browser menu, and the page stays at its own size whatever the keys or the wheel say.
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(view_, "notify::zoom-level",
                   G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     if (webkit_web_view_get_zoom_level(v) != 1.0) {
                       webkit_web_view_set_zoom_level(v, 1.0);
                     }
                   }),
                   nullptr);

  signal_sources_[0] = g_unix_signal_add(SIGINT, OnSignal, this);
  signal_sources_[1] = g_unix_signal_add(SIGTERM, OnSignal, this);
}

Shell::~Shell() {
  for (guint id : signal_sources_) {
    if (id) g_source_remove(id);
  }
  // The members go in reverse order of declaration: the frame, the window, then the view's
  // content manager and context.
}

void Shell::Run() {
  running_ = true;
  gtk_main();
  running_ = false;
}

void Shell::Quit() {
  if (running_) gtk_main_quit();
  running_ = false;
}

void Shell::ShowWindow() {
  gtk_widget_show(GTK_WIDGET(window_.get()));
  gtk_window_present(window_.get());
  shown_ = true;
}

void Shell::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  // Nothing may unwind into WebKit's C frames.
  try {
    static_cast<Shell*>(data)->Serve(request);
  } catch (const std::exception& e) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, error);
  }
}

void Shell::Serve(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // A path that does not decode (it hides a NUL) names nothing in the tree.
  std::unique_ptr<char, decltype(&g_free)> path(
      g_uri_unescape_string(raw_path ? raw_path : "/", nullptr), &g_free);
  AssetResponse r = options_.assets->Serve(
      method ? method : "GET", path ? std::string_view(path.get()) : std::string_view("\0", 1));
  std::string_view body = r.Body();
  g_autoptr(GBytes) bytes = r.text.empty() ? g_bytes_new_static(body.data(), body.size())
                                           : g_bytes_new(body.data(), body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  std::string mime = r.content_type.substr(0, r.content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
  for (const auto& [name, value] : r.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

gboolean Shell::OnScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
  // Nothing may unwind into WebKit's C frames; the page still gets its one reply.
  try {
    static_cast<Shell*>(data)->Receive(value, reply);
  } catch (const std::exception& e) {
    webkit_script_message_reply_return_error_message(reply, e.what());
  }
  return TRUE;
}

void Shell::Receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
  auto message = ParsePageMessage(text ? text.get() : "");
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, message.error().text.c_str());
    return;
  }
  if (!message->is_call) {
    // Window operations answer at once, on this thread.
    WindowOperation(message->window, value, reply);
    return;
  }
  auto* pending = new PendingReply{
      std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>(webkit_script_message_reply_ref(reply)),
      RefObject(jsc_value_get_context(value)),
      {}};
  DispatchCall(
      *options_.registry, std::move(*message),
      [pending](std::string reply_text) {
        pending->text = std::move(reply_text);
        g_idle_add_full(G_PRIORITY_DEFAULT, DeliverReply, pending, nullptr);
      },
      options_.calls);
}

void Shell::WindowOperation(const std::string& op, JSCValue* from,
                            WebKitScriptMessageReply* reply) {
  std::string result = "null";
  if (op == "minimise") {
    gtk_window_iconify(window_.get());
  } else if (op == "maximise") {
    gtk_window_maximize(window_.get());
  } else if (op == "unmaximise") {
    gtk_window_unmaximize(window_.get());
  } else if (op == "isMaximised") {
    result = gtk_window_is_maximized(window_.get()) ? "true" : "false";
  } else if (op == "quit") {
    Quit();
  } else if (op == "move") {
    frame_->BeginMove();
  } else {
    webkit_script_message_reply_return_error_message(reply,
                                                     ("unknown window operation: " + op).c_str());
    return;
  }
  ReplyNow(reply, from, "{\"result\":" + result + "}");
}

void Shell::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  // Shown once, after the first completed load; a reload by script leaves the window alone.
  if (event == WEBKIT_LOAD_FINISHED && !self->shown_) self->ShowWindow();
}

gboolean Shell::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (!IsInternal(webkit_uri_request_get_uri(request))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void Shell::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer data) {
  auto* self = static_cast<Shell*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // Only the page's renderer is gone (a crash, out of memory, killed); this process and its calls
  // are fine. The page is loaded afresh in a new renderer, and its own start sequence restores the
  // language, the user and the statistics; unless it keeps dying, which reloading cannot mend.
  const auto now = std::chrono::steady_clock::now();
  auto& deaths = self->renderer_deaths_;
  deaths.push_back(now);
  while (now - deaths.front() > kRendererDeathSpan) deaths.pop_front();
  const bool again = deaths.size() < static_cast<size_t>(kRendererDeathsBeforeAsking);
  // A renderer that crashed while drawing on the GPU may have been brought down by its driver:
  // from now on the page is painted on the CPU, which needs none.
  if (reason == WEBKIT_WEB_PROCESS_CRASHED && self->rendering_ == Rendering::kHardware) {
    self->rendering_ = Rendering::kSoftware;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(self->view_),
                                                     AccelerationPolicy(self->rendering_));
    logger::Warn().Msg("the page's renderer crashed while drawing on the GPU; drawing on the CPU");
  }
  logger::Warn()
      .Str("reason", TerminationReason(reason))
      .Uint("deaths", deaths.size())
      .Msg(again ? "the page's renderer ended; loading the page again"
                 : "the page's renderer keeps ending; asking before loading it again");
  if (!self->shown_) self->ShowWindow();
  if (again) {
    self->LoadPage();
  } else {
    self->AskAfterRendererDeaths();
  }
}

void Shell::LoadPage() { webkit_web_view_load_uri(view_, (std::string(kOrigin) + "/").c_str()); }

void Shell::AskAfterRendererDeaths() {
  if (stopped_dialog_) return;
  GtkWidget* dialog = gtk_message_dialog_new(
      window_.get(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", kPageStoppedTitle);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Tallyglass's page ended %d times within a minute, so it is not loaded again by itself. "
      "Your history is safe. Reload to try once more, or quit; Tallyglass.log has the details.",
      kRendererDeathsBeforeAsking);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Quit", GTK_RESPONSE_CLOSE, "_Reload",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_title(GTK_WINDOW(dialog), kPageStoppedTitle);
  g_signal_connect(dialog, "response", G_CALLBACK(OnStoppedResponse), this);
  stopped_dialog_ = dialog;
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void Shell::OnStoppedResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  self->stopped_dialog_ = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Closing the question is quitting too: a page that is gone leaves nothing else to do.
  if (response != GTK_RESPONSE_ACCEPT) {
    logger::Info().Msg("the page stopped working; quitting as asked");
    self->Quit();
    return;
  }
  logger::Info().Msg("the page stopped working; loading it again as asked");
  // The player's reload starts a new count: a page that still dies is asked about again.
  self->renderer_deaths_.clear();
  self->LoadPage();
}

void Shell::OnResponsiveChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  // A page that hangs is not the end of the program: keep the window up so it can recover or be
  // closed.
  if (!webkit_web_view_get_is_web_process_responsive(view) && !self->shown_) self->ShowWindow();
}

gboolean Shell::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Shell*>(data)->Quit();
  return TRUE;
}

gboolean Shell::OnSignal(gpointer data) {
  static_cast<Shell*>(data)->Quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace tallyglass::shell
