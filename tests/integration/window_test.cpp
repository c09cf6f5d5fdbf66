/*
 * Checks how the main window hides and returns, and which links are handed to the desktop. The
 * tests drive the back end through the application's handlers or, like the page, through named
 * commands with JSON arguments. They then read the effect back from a headless shell, which stands
 * in for the real windows. Setup is asserted first in each test, since the rest depends on it.
 */
#include <gtest/gtest.h>

#include "support/test_app.h"

namespace quorvel {
namespace {

using testing::TestApp;
using nlohmann::json;

TEST(Window, CloseHidesToTrayAndTheWindowComesBack) {
  TestApp t;
  ASSERT_TRUE(t.setup().ok());
  // True means the application took over the close by hiding the window; false, as for "panel"
  // below, lets the close go ahead.
  EXPECT_TRUE(t.app().on_close_requested("main"));
  EXPECT_FALSE(t.shell().window("main").visible);
  EXPECT_FALSE(t.shell().dock_visible());
  EXPECT_TRUE(t.app().state().main_window_hidden.load());
  EXPECT_FALSE(t.app().on_close_requested("panel")) << "other windows close normally";

  t.app().on_second_instance();
  const auto window = t.shell().window("main");
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.focused);
  EXPECT_FALSE(window.minimized);
  EXPECT_TRUE(t.shell().dock_visible());
  EXPECT_FALSE(t.app().state().main_window_hidden.load());
}

TEST(Window, AutostartStartsHidden) {
  TestApp t(LaunchOptions{.autostart = true});
  ASSERT_TRUE(t.setup().ok());
  EXPECT_FALSE(t.shell().window("main").visible);
  EXPECT_TRUE(t.app().state().main_window_hidden.load());
  t.app().on_reopen();
  EXPECT_TRUE(t.shell().window("main").visible);
}

TEST(Window, WindowEventsFromThePage) {
  TestApp t;
  ASSERT_TRUE(t.setup().ok());
  ASSERT_TRUE(t.invoke("handle_window_event", {{"event", "miniWindow"}}).ok);
  EXPECT_TRUE(t.shell().window("main").minimized);
  ASSERT_TRUE(t.invoke("set_minimized", {{"enabled", false}}).ok);
  EXPECT_FALSE(t.shell().window("main").minimized);
  ASSERT_TRUE(t.invoke("handle_window_event", {{"event", "closeWindow"}}).ok);
  EXPECT_FALSE(t.shell().window("main").visible);

  // "miniWindow" is the name the command knows; "minimize" is refused and named in the error.
  const auto unknown = t.invoke("handle_window_event", {{"event", "minimize"}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "unknown window event: minimize");
}

// Built by hand because TestApp adds a main window in its constructor. "minimize" succeeds here
// although the test above sees it refused: with no window to act on, the name is not rejected.
TEST(Window, WithoutAMainWindowWindowCommandsDoNothing) {
  auto data = std::make_shared<testing::TempDir>();
  HeadlessShell shell(data->path());
  LaunchConfig launch = LaunchConfig::from_environment();
  launch.data_dir = data->path();
  launch.system_proxy = "none";
  Application app(shell, {}, launch);
  ASSERT_TRUE(app.setup().ok());
  for (const char* event : {"minimize", "closeWindow"}) {
    std::promise<std::pair<bool, std::string>> reply;
    app.invoke("handle_window_event", json{{"event", event}}.dump(),
               [&reply](bool ok, std::string payload) { reply.set_value({ok, payload}); });
    EXPECT_EQ(reply.get_future().get(), (std::pair<bool, std::string>{true, "null"}));
  }
}

TEST(Window, OnlyWebAndMailLinksReachTheDesktopOpener) {
  TestApp t;
  ASSERT_TRUE(t.setup().ok());
  // The capital HTTP shows that the scheme is matched without regard to case.
  const std::vector<std::string> allowed = {"https://quorvel.example/help", "HTTP://quorvel.example",
                                            "mailto:support@quorvel.example"};
  for (const auto& url : allowed) EXPECT_TRUE(t.invoke("open_external", {{"url", url}}).ok) << url;
  // "https:evil" has an accepted scheme but no "//" after it; the last two have no scheme at all.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "quorvel-helper://run", "https:evil", "", "/x"}) {
    const auto refused = t.invoke("open_external", {{"url", url}});
    EXPECT_FALSE(refused.ok) << url;
    EXPECT_EQ(refused.value, std::string("only http, https and mailto links can be opened: ") + url);
  }
  for (const char* url : {"https://quorvel.example/\r\n--new-window", "mailto:a@b\tc", "https://x.example/\x7f"}) {
    EXPECT_EQ(t.invoke("open_external", {{"url", url}}).value, "a link cannot contain control characters") << url;
  }
  // Compares order and spelling too, so links arrive unaltered and no refused one got through.
  EXPECT_EQ(t.shell().opened_urls(), allowed);
}

}  // namespace
}  // namespace quorvel
