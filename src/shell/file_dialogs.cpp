#include "shell/file_dialogs.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "shell/gobject_ptr.h"

namespace tallyglass::shell {
namespace {

// One dialog: asked for on a call's thread, shown and answered on the main thread.
struct Request {
  GtkFileChooserAction action;
  std::string title;
  std::string suggestedName;
  gobject_ptr<GtkWindow> parent;

  std::mutex mu;
  std::condition_variable_any answered;
  bool done = false;                // guarded by mu
  std::optional<std::string> path;  // guarded by mu
};

void Answer(Request& request, std::optional<std::string> path) {
  std::lock_guard lock(request.mu);
  request.path = std::move(path);
  request.done = true;
  request.answered.notify_all();
}

void OnResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<std::shared_ptr<Request>> request(static_cast<std::shared_ptr<Request>*>(data));
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  try {
    Answer(**request, std::move(path));
  } catch (...) {
    // Nothing may unwind into GTK; the asking thread then waits for the program's end.
  }
  g_object_unref(dialog);
}

gboolean Show(gpointer data) {
  auto* request = static_cast<std::shared_ptr<Request>*>(data);
  Request& r = **request;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(r.title.c_str(), r.parent.get(), r.action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (r.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, r.suggestedName.c_str());
  } else {
    // The files an import reads first (the interchange file and the CSV table); anything else
    // may still be picked and is then refused by name.
    GtkFileFilter* json = gtk_file_filter_new();
    gtk_file_filter_set_name(json, "JSON, CSV");
    gtk_file_filter_add_pattern(json, "*.json");
    gtk_file_filter_add_mime_type(json, "application/json");
    gtk_file_filter_add_pattern(json, "*.csv");
    gtk_file_filter_add_mime_type(json, "text/csv");
    gtk_file_chooser_add_filter(chooser, json);
    GtkFileFilter* any = gtk_file_filter_new();
    gtk_file_filter_set_name(any, "*");
    gtk_file_filter_add_pattern(any, "*");
    gtk_file_chooser_add_filter(chooser, any);
  }
  // The response hands the request back and lets the dialog go.
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

}  // namespace

NativeFileDialogs::NativeFileDialogs(GtkWindow* parent) { g_weak_ref_init(&parent_, parent); }

NativeFileDialogs::~NativeFileDialogs() { g_weak_ref_clear(&parent_); }

std::optional<std::string> NativeFileDialogs::ChooseSavePath(const std::string& title,
                                                             const std::string& suggestedName,
                                                             std::stop_token stop) {
  return Choose(GTK_FILE_CHOOSER_ACTION_SAVE, title, suggestedName, std::move(stop));
}

std::optional<std::string> NativeFileDialogs::ChooseOpenPath(const std::string& title,
                                                             std::stop_token stop) {
  return Choose(GTK_FILE_CHOOSER_ACTION_OPEN, title, {}, std::move(stop));
}

std::optional<std::string> NativeFileDialogs::Choose(GtkFileChooserAction action,
                                                     const std::string& title,
                                                     const std::string& suggestedName,
                                                     std::stop_token stop) {
  auto request = std::make_shared<Request>();
  request->action = action;
  request->title = title;
  request->suggestedName = suggestedName;
  request->parent.reset(static_cast<GtkWindow*>(g_weak_ref_get(&parent_)));
  g_idle_add_full(G_PRIORITY_DEFAULT, Show, new std::shared_ptr<Request>(request), nullptr);
  std::unique_lock lock(request->mu);
  // The program's end stops the wait; the dialog, if still open, goes with the window.
  request->answered.wait(lock, stop, [&] { return request->done; });
  if (!request->done) return std::nullopt;
  return std::move(request->path);
}

}  // namespace tallyglass::shell
