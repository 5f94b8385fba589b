// The shell's window and web view in this process, on an Xvfb server: the page runtime against
// the native bridge, the refused navigations, and the frame's drag and resize with real pointer
// events sent through the X server (XTest). Without a window manager a system move or resize
// does nothing visible, so the frame's counters tell whether it was started.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "shell/window.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/xvfb.h"

// Last: Xlib defines macros (None, Status, Bool) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tallyglass::shell {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::PumpUntil;

class Latch {
 public:
  Result<std::string> Slow(std::string tag) {
    std::unique_lock lock(mu_);
    opened_.wait(lock, [&] { return open_; });
    return "slow " + tag;
  }
  Result<void> Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    opened_.notify_all();
    return {};
  }
  Result<std::int64_t> Add(std::int64_t a, std::int64_t b) { return a + b; }
  Result<void> Refuse() { return Fail("error occurred when nothing worked"); }

 private:
  std::mutex mu_;
  std::condition_variable opened_;
  bool open_ = false;  // guarded by mu_
};

constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module" src="/page.js"></script>
<style>html,body{margin:0;height:100%} #bar{--tallyglass-drag:drag;height:100px}</style>
</head><body><div id="bar"><span id="title">title</span></div><p id="text">text</p></body></html>)";
constexpr const char* kPageScript = R"(
window.seenAtStart = typeof window.tallyglass;
window.presses = 0;
window.addEventListener('mousedown', (e) => { window.presses++; window.lastDetail = e.detail; });
)";

class WebViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::UseXvfbHere(); }

  void SetUp() override {
    registry_.Bind("test.Latch.Slow", &latch_, &Latch::Slow);
    registry_.Bind("test.Latch.Open", &latch_, &Latch::Open);
    registry_.Bind("test.Latch.Add", &latch_, &Latch::Add);
    registry_.Bind("test.Latch.Refuse", &latch_, &Latch::Refuse);
    Open();
  }

  // A new shell in place of the one there, with its GPU device nodes looked for in dri_dir.
  void Open(std::filesystem::path dri_dir = "/dev/dri") {
    shell_.reset();
    ShellOptions options;
    options.dri_dir = std::move(dri_dir);
    options.registry = &registry_;
    options.assets = &assets_;
    options.profile_dir = (profile_.path() / "profile").string();
    auto shell = Shell::Create(std::move(options));
    ASSERT_TRUE(shell.has_value()) << shell.error().text;
    shell_ = std::move(*shell);
    ASSERT_TRUE(PumpUntil([&] { return shell_->shown(); }, 60s)) << "the window never showed";
    ASSERT_TRUE(
        PumpUntil([&] { return Evaluate("return document.readyState") == "complete"; }, 30s));
  }

  void TearDown() override {
    latch_.Open();
    shell_.reset();
    if (x_) XCloseDisplay(x_);
  }

  // Runs body as an async function in the page and returns what it returns (as JSON).
  Json Evaluate(const std::string& body) {
    struct State {
      bool done = false;
      Json result;
    } state;
    webkit_web_view_call_async_javascript_function(
        shell_->view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* s = static_cast<State*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(view), result, &error);
          if (value) {
            char* json = jsc_value_to_json(value, 0);
            s->result = json ? Json::parse(json) : Json();
            g_free(json);
            g_object_unref(value);
          } else {
            s->result = Json{{"exception", error ? error->message : "?"}};
            if (error) g_error_free(error);
          }
          s->done = true;
        },
        &state);
    EXPECT_TRUE(PumpUntil([&] { return state.done; }, 30s)) << body;
    return state.result;
  }

  // Real pointer events through the X server, at window coordinates.
  void Pointer(int x, int y) {
    int wx = 0, wy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(shell_->view())), &wx, &wy);
    XTestFakeMotionEvent(x_, -1, wx + x, wy + y, CurrentTime);
    XFlush(x_);
    Settle();
  }
  void Button(bool down, unsigned int button = 1) {
    XTestFakeButtonEvent(x_, button, down, CurrentTime);
    XFlush(x_);
    Settle();
  }
  // A primary click and a second press at once, well within the double-click time; the button
  // stays down.
  void ClickAndPressAgain() {
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XTestFakeButtonEvent(x_, 1, False, CurrentTime);
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XFlush(x_);
    Settle();
  }
  // Lets the events travel to GTK, through the view to the page and back.
  void Settle() {
    PumpUntil([] { return false; }, 150ms);
    Evaluate("return 0");
  }

  Latch latch_;
  handler::Registry registry_;
  const EmbeddedFile site_[2] = {{"index.html", kPage}, {"page.js", kPageScript}};
  AssetServer assets_{site_, EmbeddedRuntime(), {"common.js", "bridge.js", "frame.js"}};
  testing::TempDir profile_;
  std::unique_ptr<Shell> shell_;
  std::mutex mu_;
  Display* x_ = XOpenDisplay(testing::XvfbDisplay().c_str());
};

TEST_F(WebViewTest, RuntimeIsThereBeforeThePage) {
  EXPECT_EQ(Evaluate("return window.seenAtStart"), "object");
  EXPECT_EQ(Evaluate("return Object.keys(window.tallyglass.window).sort()"),
            Json({"isMaximised", "maximise", "minimise", "quit", "unmaximise"}));
}

// Every failed call rejects with an Error of its text and its id; a method's own failure also
// carries the cause the program names.
TEST_F(WebViewTest, CallsSettleIndependentlyAndRejectWithTheirTextAndCause) {
  Json r = Evaluate(R"(
    const tg = window.tallyglass, order = [];
    const slow = tg.call('test.Latch.Slow', ['one']).then((v) => { order.push('slow'); return v; });
    const fast = await tg.call('test.Latch.Add', [40, 2]);
    order.push('fast');
    await tg.call('test.Latch.Open', []);
    const slowValue = await slow;
    const errors = [];
    for (const [name, args] of [['test.Latch.Add', [1]], ['test.Latch.Add', [1, 0.5]],
                                ['test.Latch.Add', ['1', 2]], ['test.Latch.Refuse', []],
                                ['test.Latch.Missing', []]]) {
      try { await tg.call(name, args); errors.push('fulfilled'); }
      catch (e) {
        errors.push(typeof e === 'string' ? 'text: ' + e
                    : e instanceof Error ? e.message + ' (id: ' + e.errorId + ', cause: ' + e.cause + ')'
                    : 'neither: ' + e);
      }
    }
    const opened = await tg.call('test.Latch.Open', []);
    return { order, fast, slowValue, errors, opened,
             isMaximised: await tg.window.isMaximised() };
  )");
  ASSERT_FALSE(r.contains("exception")) << r;
  EXPECT_EQ(r["order"], Json({"fast", "slow"}));
  EXPECT_EQ(r["fast"], 42);
  EXPECT_EQ(r["slowValue"], "slow one");
  EXPECT_EQ(r["opened"], nullptr);
  EXPECT_EQ(r["isMaximised"], false);
  ASSERT_EQ(r["errors"].size(), 5u);
  for (int i = 0; i < 3; ++i) {
    const std::string e = r["errors"][i].get<std::string>();
    EXPECT_TRUE(e.starts_with("error parsing arguments: ")) << e;
    EXPECT_TRUE(e.ends_with(" (id: arguments, cause: undefined)")) << e;
  }
  EXPECT_EQ(r["errors"][3], "error occurred when nothing worked (id: other, cause: other)");
  EXPECT_EQ(r["errors"][4], "unknown method: test.Latch.Missing (id: unknownMethod, cause: undefined)");
}

TEST_F(WebViewTest, WindowOperationsReachTheProgramAndQuitEndsTheMainLoop) {
  // What the runtime sends for each operation is one the program knows: none is refused. (The
  // runtime drops their replies, so they are caught on the way out.)
  Json r = Evaluate(R"(
    const channel = window.webkit.messageHandlers.tallyglass;
    const post = channel.postMessage.bind(channel);
    const replies = [];
    channel.postMessage = (message) => {
      const reply = post(message);
      replies.push(reply.then(() => 'ok', (e) => String((e && e.message) || e)));
      return reply;
    };
    const w = window.tallyglass.window;
    w.minimise();
    w.unmaximise();
    w.maximise();
    const maximised = await w.isMaximised();
    return { replies: await Promise.all(replies), maximised: typeof maximised };)");
  EXPECT_EQ(r["replies"], Json::array({"ok", "ok", "ok", "ok"})) << r.dump();
  EXPECT_EQ(r["maximised"], "boolean");

  // Quitting from the page returns from Run, as the program's main does before exiting with 0.
  struct Guard {
    Shell* shell;
    bool timed_out = false;
  } guard{shell_.get()};
  guint source = g_timeout_add_seconds(
      30,
      [](gpointer data) {
        auto* g = static_cast<Guard*>(data);
        g->timed_out = true;
        g->shell->Quit();
        return G_SOURCE_REMOVE;
      },
      &guard);
  Evaluate("setTimeout(() => window.tallyglass.window.quit(), 50); return 0");
  shell_->Run();
  if (!guard.timed_out) g_source_remove(source);
  EXPECT_FALSE(guard.timed_out) << "quit from the page did not end the main loop";
}

TEST_F(WebViewTest, NavigationAwayFromTheInternalOriginIsRefused) {
  Evaluate("window.location.href = 'http://127.0.0.1:9/elsewhere'; return 0");
  PumpUntil([] { return false; }, 500ms);
  EXPECT_EQ(Evaluate("return window.location.href"), "tallyglass://app/");
  // No second window, not even for the internal origin.
  auto toplevels = [] {
    GList* list = gtk_window_list_toplevels();
    guint n = g_list_length(list);
    g_list_free(list);
    return n;
  };
  guint before = toplevels();
  Evaluate("window.open('tallyglass://app/index.html'); return 0");
  PumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(toplevels(), before);
}

TEST_F(WebViewTest, EdgeBandResizesWithoutThePageSeeingThePress) {
  ASSERT_NE(x_, nullptr);
  const Frame& frame = shell_->frame();
  Pointer(kWidth - 2, kHeight - 2);  // the bottom-right corner
  Button(true);
  Button(false);
  EXPECT_TRUE(PumpUntil([&] { return frame.resizes_started() == 1; }, 10s));
  // Other buttons in the band reach the page neither, and resize nothing; nor does the second
  // press of a double click.
  Pointer(2, kHeight / 2);  // the left edge
  GdkWindow* view = gtk_widget_get_window(GTK_WIDGET(shell_->view()));
  GdkCursor* band = gdk_window_get_cursor(view);
  ASSERT_NE(band, nullptr);
  Button(true, 3);
  Button(false, 3);
  EXPECT_EQ(frame.resizes_started(), 1);
  ClickAndPressAgain();
  Button(false);
  // A cursor the page sets late, with the pointer in the band, does not replace the resize
  // cursor there.
  gdk_window_set_cursor(view, nullptr);
  EXPECT_EQ(gdk_window_get_cursor(view), band);
  Pointer(kWidth / 2, kHeight / 2);  // inside: an ordinary click for the page
  Button(true);
  Button(false);
  // The page sees the inner press only; the one in the band never reached it.
  EXPECT_TRUE(PumpUntil([&] { return Evaluate("return window.presses") == 1; }, 10s))
      << Evaluate("return window.presses");
  EXPECT_EQ(frame.moves_started(), 0);
}

TEST_F(WebViewTest, DragRegionMovesOnlyOnPressAndMove) {
  ASSERT_NE(x_, nullptr);
  const Frame& frame = shell_->frame();
  // A click on the bar without moving stays with the page.
  Pointer(1200, 50);
  Button(true);
  Button(false);
  ASSERT_TRUE(PumpUntil([&] { return Evaluate("return window.presses") == 1; }, 10s));
  EXPECT_EQ(frame.moves_started(), 0);
  PumpUntil([] { return false; }, 800ms);  // so the next press is no second click
  // Press on the title inside the bar (the property is inherited), then move with the button
  // held: the system move starts.
  Pointer(15, 10);
  Button(true);
  Pointer(40, 20);
  EXPECT_TRUE(PumpUntil([&] { return frame.moves_started() == 1; }, 10s));
  Button(false);
  PumpUntil([] { return false; }, 800ms);
  // Outside the bar a press and move is the page's own (a text selection).
  Pointer(400, 300);
  Button(true);
  Pointer(450, 310);
  ASSERT_TRUE(PumpUntil([&] { return Evaluate("return window.presses") == 3; }, 10s));
  Button(false);
  EXPECT_EQ(frame.moves_started(), 1);
  PumpUntil([] { return false; }, 800ms);
  // A double click on the bar stays with the page, even when the second press moves.
  Pointer(1200, 50);
  ClickAndPressAgain();
  Pointer(1250, 60);
  ASSERT_TRUE(PumpUntil([&] { return Evaluate("return window.presses") == 5; }, 10s))
      << Evaluate("return window.presses");
  Button(false);
  EXPECT_EQ(Evaluate("return window.lastDetail"), 2);
  EXPECT_EQ(frame.moves_started(), 1);
}

// The program's events reach the page's listeners in the order emitted, from any thread, with
// their data intact whatever characters it holds; a listener that unsubscribed hears nothing, and
// an event with no view to go to is dropped.
// The decision for real, by the device directory it reads: the window is drawn on the GPU where a
// render node there opens and on the CPU otherwise, and the page runs either way. A renderer that
// crashes while the GPU draws is replaced by one that paints on the CPU.
TEST_F(WebViewTest, DrawsOnTheGpuWhereARenderNodeOpensAndOnTheCpuAfterACrash) {
  testing::TempDir devices;
  const auto policy = [&] {
    return webkit_settings_get_hardware_acceleration_policy(
        webkit_web_view_get_settings(shell_->view()));
  };
  const char* add = "return await window.tallyglass.call('test.Latch.Add', [2, 3])";
  struct Case {
    const char* what;
    bool node;
    Rendering rendering;
    WebKitHardwareAccelerationPolicy policy;
  } cases[] = {
      {"no render node", false, Rendering::kSoftware, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
      {"a render node", true, Rendering::kHardware, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.node) std::ofstream(devices / "renderD128").put('\n');
    ASSERT_NO_FATAL_FAILURE(Open(devices.path()));
    EXPECT_EQ(shell_->rendering(), c.rendering);
    // WebKit answers "never" for any policy where it cannot composite, as under this Xvfb.
    if (c.policy == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) EXPECT_EQ(policy(), c.policy);
    EXPECT_EQ(Evaluate(add), 5);
  }

  // Every renderer of this process, the earlier shells' included, is killed as a crash would end
  // it; the last shell's page comes back, painted on the CPU.
  const auto renderers = testing::Descendants(getpid(), "WebKitWebProces");
  ASSERT_FALSE(renderers.empty());
  for (pid_t pid : renderers) kill(pid, SIGKILL);
  ASSERT_TRUE(PumpUntil([&] { return shell_->rendering() == Rendering::kSoftware; }, 30s));
  EXPECT_EQ(policy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_TRUE(PumpUntil([&] { return Evaluate(add) == 5; }, 60s)) << "the page did not come back";
}

TEST_F(WebViewTest, EventsReachThePageListenersInOrder) {
  Json ready = Evaluate(R"(
    window.got = [];
    window.tallyglass.on('sync.progress', (d) => window.got.push(['progress', d]));
    window.tallyglass.on('sync.stored', (d) => window.got.push(['stored', d]));
    const off = window.tallyglass.on('sync.progress', () => window.got.push(['unsubscribed']));
    off();
    return Object.keys(window.tallyglass).sort();
  )");
  EXPECT_EQ(ready, Json({"call", "fileDialogs", "on", "refused", "where", "window"}));
  // The program's own window: the page draws its window buttons, and it is never turned away.
  EXPECT_EQ(Evaluate("return [window.tallyglass.where, window.tallyglass.refused()];"),
            Json({"window", false}));

  PageEvents events;
  events.Attach(shell_->view());
  const std::string odd = "\"quoted\" </script>\n\u2028 \\ 'single' 国服";
  std::thread worker([&] {
    for (int page = 1; page <= 20; ++page) {
      events.Emit("sync.progress", handler::Json{{"Server", odd}, {"Page", page}});
    }
    events.Emit("sync.stored", handler::Json{{"Count", 200}});
    events.Emit("sync.unheard", handler::Json{{"Count", 1}});
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return Evaluate("return window.got.length") == 21; }, 30s))
      << Evaluate("return window.got");
  Json got = Evaluate("return window.got");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(got[i], Json({"progress", {{"Server", odd}, {"Page", i + 1}}})) << i;
  }
  EXPECT_EQ(got[20], Json({"stored", {{"Count", 200}}}));

  events.Attach(nullptr);
  events.Emit("sync.stored", handler::Json{{"Count", 1}});
  PumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(Evaluate("return window.got.length"), 21);
}

}  // namespace
}  // namespace tallyglass::shell
