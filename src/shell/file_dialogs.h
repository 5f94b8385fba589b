// The desktop's own open and save dialogs (GtkFileChooserNative: the portal's dialog where the
// desktop offers one, GTK's otherwise) for the page's export and import. A call's thread asks;
// the dialog is shown on the GTK main thread, modal to the program's window, and the asking
// thread waits for the person's answer. Safe from any thread but the main thread, which must be
// running its loop; must outlive every call.
#pragma once

#include <gtk/gtk.h>

#include "handler/transfer.h"

namespace tallyglass::shell {

class NativeFileDialogs : public handler::FileDialogs {
 public:
  // parent (may be null) is held weakly: once it is gone, dialogs open without a parent.
  explicit NativeFileDialogs(GtkWindow* parent);
  ~NativeFileDialogs() override;
  NativeFileDialogs(const NativeFileDialogs&) = delete;
  NativeFileDialogs& operator=(const NativeFileDialogs&) = delete;

  std::optional<std::string> ChooseSavePath(const std::string& title,
                                            const std::string& suggestedName,
                                            std::stop_token stop) override;
  std::optional<std::string> ChooseOpenPath(const std::string& title,
                                            std::stop_token stop) override;

 private:
  std::optional<std::string> Choose(GtkFileChooserAction action, const std::string& title,
                                    const std::string& suggestedName, std::stop_token stop);

  GWeakRef parent_;
};

}  // namespace tallyglass::shell
