// The window's open and save dialogs on an Xvfb server, answered the way a person answers them:
// the asking thread waits, gets the path chosen, or nothing for a closed dialog or the program's
// end.
#include "shell/file_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/xvfb.h"

namespace tallyglass::shell {
namespace {

using namespace std::chrono_literals;

// The file chooser on screen, if one is.
GtkWidget* ShownDialog() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    auto* widget = static_cast<GtkWidget*>(w->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

class FileDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::UseXvfbHere();
    // Outside a sandbox GTK shows its own dialog; a portal would need a desktop session.
    setenv("GTK_USE_PORTAL", "0", 1);
  }

  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  template <class F>
  static bool PumpUntil(F condition, std::chrono::milliseconds timeout = 30s) {
    return testing::PumpUntil(condition, timeout);
  }

  testing::TempDir dir_;
};

// Ends the wait of a case that failed half-way, so that its thread can be joined.
struct StopOnExit {
  std::stop_source& stop;
  ~StopOnExit() {
    stop.request_stop();
    if (GtkWidget* left = ShownDialog()) gtk_dialog_response(GTK_DIALOG(left), GTK_RESPONSE_CANCEL);
  }
};

TEST_F(FileDialogsTest, TheAskingThreadGetsWhatThePersonChose) {
  testing::WriteFile(dir_ / "history.json", "{}");
  const std::string saveTo = (dir_ / "mine.csv").string();
  const std::string openFrom = (dir_ / "history.json").string();
  struct Case {
    const char* name;
    bool save;
    bool accept;
    std::optional<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"save, chosen", true, true, saveTo},
           {"save, cancelled", true, false, std::nullopt},
           {"open, chosen", false, true, openFrom},
           {"open, cancelled", false, false, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    NativeFileDialogs dialogs(nullptr);
    std::stop_source stop;
    auto answer = std::async(std::launch::async, [&] {
      return c.save ? dialogs.ChooseSavePath("Export pull history", "Tallyglass-1.csv",
                                             stop.get_token())
                    : dialogs.ChooseOpenPath("Import pull history", stop.get_token());
    });
    StopOnExit guard{stop};
    ASSERT_TRUE(PumpUntil([] { return ShownDialog() != nullptr; })) << "no dialog showed";
    GtkWidget* dialog = ShownDialog();
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)),
                 c.save ? "Export pull history" : "Import pull history");
    if (c.save) {
      g_autofree char* offered = gtk_file_chooser_get_current_name(chooser);
      EXPECT_STREQ(offered, "Tallyglass-1.csv");
    }
    if (c.accept && c.save) {
      gtk_file_chooser_set_current_folder(chooser, dir_.path().c_str());
      ASSERT_TRUE(PumpUntil([&] {
        g_autofree char* folder = gtk_file_chooser_get_current_folder(chooser);
        return folder && dir_.path().string() == folder;
      }));
      gtk_file_chooser_set_current_name(chooser, "mine.csv");
    } else if (c.accept) {
      gtk_file_chooser_select_filename(chooser, openFrom.c_str());
      // The folder loads in the background before the file is selected.
      ASSERT_TRUE(PumpUntil([&] {
        g_autofree char* selected = gtk_file_chooser_get_filename(chooser);
        return selected && openFrom == selected;
      }));
    }
    // The dialog's own buttons, as a person presses them: the save button first checks the name
    // against the folder, in the background.
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(
        GTK_DIALOG(dialog), c.accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL)));
    ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }))
        << "the asking thread still waits";
    EXPECT_EQ(answer.get(), c.want);
    EXPECT_TRUE(PumpUntil([] { return ShownDialog() == nullptr; })) << "the dialog stayed";
  }
}

TEST_F(FileDialogsTest, TheProgramsEndStopsTheWait) {
  NativeFileDialogs dialogs(nullptr);
  std::stop_source stop;
  auto answer = std::async(std::launch::async,
                           [&] { return dialogs.ChooseOpenPath("Import", stop.get_token()); });
  StopOnExit guard{stop};
  ASSERT_TRUE(PumpUntil([] { return ShownDialog() != nullptr; }));
  stop.request_stop();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get(), std::nullopt);
  // Closed afterwards, the dialog's answer finds nobody waiting and harms nothing.
  gtk_dialog_response(GTK_DIALOG(ShownDialog()), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(PumpUntil([] { return ShownDialog() == nullptr; }));
}

}  // namespace
}  // namespace tallyglass::shell
