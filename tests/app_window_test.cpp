// The app window's command line: where the window goes, what the page is told, and a Windows
// command line that splits back into exactly the arguments meant.
#include "shell/app_window.h"

#include <gtest/gtest.h>

namespace tallyglass::shell {
namespace {

TEST(AppWindow, CentredInTheWorkArea) {
  const struct {
    Rect work;
    Rect window;
  } cases[] = {
      {{0, 0, 1920, 1040}, {160, 70, 1600, 900}},
      // A task bar on the left or the top moves the work area's origin.
      {{48, 0, 1872, 1080}, {184, 90, 1600, 900}},
      {{0, 40, 2560, 1400}, {480, 290, 1600, 900}},
      // A second monitor to the left of the primary one.
      {{-1920, 0, 1920, 1080}, {-1760, 90, 1600, 900}},
      // Smaller than the window: the whole size still, centred, partly off screen.
      {{0, 0, 1366, 728}, {-117, -86, 1600, 900}},
  };
  for (const auto& c : cases) {
    Rect got = CentredWindow(c.work);
    EXPECT_EQ(got.x, c.window.x);
    EXPECT_EQ(got.y, c.window.y);
    EXPECT_EQ(got.width, 1600);
    EXPECT_EQ(got.height, 900);
  }
}

TEST(AppWindow, TheAddressTellsThePageItIsInAnAppWindow) {
  EXPECT_EQ(AppWindowAddress("http://127.0.0.1:5000/?token=ab12"),
            "http://127.0.0.1:5000/?token=ab12&window=app");
  EXPECT_EQ(AppWindowAddress("http://127.0.0.1:5000/"), "http://127.0.0.1:5000/?window=app");
  EXPECT_EQ(AppWindowAddress("http://127.0.0.1:5000/?token=ab12#pool"),
            "http://127.0.0.1:5000/?token=ab12&window=app");
}

TEST(AppWindow, Arguments) {
  EXPECT_EQ(AppWindowArguments("http://127.0.0.1:5000/?token=ab&window=app",
                               "C:\\Users\\p\\AppData\\Roaming\\Quillor\\Tallyglass\\Browser",
                               Rect{160, 70, 1600, 900}),
            (std::vector<std::string>{
                "--app=http://127.0.0.1:5000/?token=ab&window=app",
                "--user-data-dir=C:\\Users\\p\\AppData\\Roaming\\Quillor\\Tallyglass\\Browser",
                "--window-size=1600,900", "--window-position=160,70", "--no-first-run",
                "--no-default-browser-check"}));
}

TEST(AppWindow, WindowsCommandLineQuoting) {
  const struct {
    std::vector<std::string> argv;
    std::string line;
  } cases[] = {
      {{"msedge.exe", "--no-first-run"}, "msedge.exe --no-first-run"},
      {{"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe"},
       "\"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe\""},
      {{"a", ""}, "a \"\""},
      // Backslashes are plain unless a quote follows them.
      {{"--user-data-dir=C:\\Users\\玩家 一\\Browser\\"},
       "\"--user-data-dir=C:\\Users\\玩家 一\\Browser\\\\\""},
      {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
      {{"a\\\\\"b c"}, "\"a\\\\\\\\\\\"b c\""},
      {{"--app=http://127.0.0.1:1/?token=ab&window=app"},
       "--app=http://127.0.0.1:1/?token=ab&window=app"},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsCommandLine(c.argv), c.line);
}

}  // namespace
}  // namespace tallyglass::shell
