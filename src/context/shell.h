#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "context/tray_model.h"
#include "service/auth_state.h"
#include "util/result.h"

namespace quorvel {

// The GUI toolkit as the back end sees it. The Qt shell and the headless
// shell implement it; the back end never touches a widget directly.
// Window calls may come from any thread: implementations forward them to the
// main thread and wait for the outcome.
class Shell {
 public:
  virtual ~Shell() = default;

  virtual bool has_window(std::string_view label) = 0;
  virtual Status show_window(std::string_view label) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  virtual Status set_minimized(std::string_view label, bool minimized) = 0;
  virtual Status focus_window(std::string_view label) = 0;
  // Closes a secondary window for good; nothing happens when it is not open.
  // The main window is only ever hidden: closing it is an error.
  virtual Status close_window(std::string_view label) = 0;

  // Whether a tray icon is shown; without a tray host a hidden window could
  // never come back, so closing it minimises instead.
  virtual bool has_tray() const = 0;
  // Brings the tray in line with `model`; nothing happens without a tray.
  // Clicks come back through the application's on_tray_* hooks.
  virtual void render_tray(const TrayModel& model) = 0;

  // The Dock icon on macOS; other desktops have nothing to hide.
  virtual Status set_dock_visible(bool visible) = 0;
  // Takes focus from other applications. Main thread only.
  virtual void activate_app() = 0;

  // Queues `job` on the main thread; an error when the loop is gone.
  virtual Status post_to_main(std::function<void()> job) = 0;
  virtual bool is_main_thread() const = 0;

  // Broadcasts an event to the page(s) in every window.
  virtual void emit_to_page(std::string_view event, std::string_view payload_json) = 0;

  // Creates the window "panel" (1024x720, at least 800x600) on about:blank,
  // allowing only https and about navigations, puts `cookies` into its web
  // view and navigates to `url`. While a panel exists a call only shows and
  // focuses it. An address that does not parse fails before any window is
  // built. Errors: "webview build: ..." or "navigate: {parser's text}".
  virtual Status open_panel_window(const std::string& url, const std::vector<WebCookie>& cookies) = 0;

  // Hands `url` to the desktop's default handler without waiting for it.
  virtual Status open_url(const std::string& url) = 0;

  // Restarts the application; the exit path runs as for a quit.
  virtual void relaunch() = 0;
  // Ends the event loop; the exit path runs before the process ends.
  virtual void request_exit() = 0;

  // Directory of files shipped with the application (front end, icons, core).
  virtual std::filesystem::path resource_dir() const = 0;
};

}  // namespace quorvel
