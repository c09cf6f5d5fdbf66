#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include <QPointer>
#include <QWebEngineProfile>

#include "context/shell.h"
#include "main_thread_queue.h"
#include "main_window.h"
#include "page_bridge.h"
#include "panel_window.h"
#include "tray.h"

namespace quorvel {
class Application;
}

namespace quorvel::shell {

// The back end's view of the Qt GUI: the main window, the tray and the page
// bridge. Window calls from other threads run on the GUI thread.
class QtShell final : public Shell {
 public:
  explicit QtShell(const std::filesystem::path& data_dir);
  ~QtShell() override;

  // Connects the GUI to `app` and loads the front end.
  Status start(Application& app);
  // The window is declared visible, unless setup already hid it.
  void show_unless_hidden(bool hidden_to_tray);
  // Called once the event loop has ended.
  void stop();
  bool relaunch_requested() const { return relaunch_requested_.load(); }

  bool has_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  Status set_minimized(std::string_view label, bool minimized) override;
  Status focus_window(std::string_view label) override;
  Status close_window(std::string_view label) override;
  bool has_tray() const override { return tray_available_; }
  void render_tray(const TrayModel& model) override;
  Status set_dock_visible(bool visible) override;
  void activate_app() override;
  Status post_to_main(std::function<void()> job) override;
  bool is_main_thread() const override;
  void emit_to_page(std::string_view event, std::string_view payload_json) override;
  Status open_panel_window(const std::string& url, const std::vector<WebCookie>& cookies) override;
  Status open_url(const std::string& url) override;
  void relaunch() override;
  void request_exit() override;
  std::filesystem::path resource_dir() const override { return resource_dir_; }

 private:
  // Runs `change` on the GUI thread on the window named `label`.
  Status on_window(std::string_view label, std::function<void(QWidget&)> change);

  MainThreadQueue queue_;
  const std::filesystem::path resource_dir_;
  const bool tray_available_;
  // Destroyed bottom-up: the page goes before its profile, and the bridge
  // outlives the page's channel.
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<Tray> tray_;
  // The panel deletes itself when closed; the guard then reads null.
  QPointer<PanelWindow> panel_;
  std::atomic<bool> panel_open_{false};
  std::atomic<bool> relaunch_requested_{false};
};

}  // namespace quorvel::shell
