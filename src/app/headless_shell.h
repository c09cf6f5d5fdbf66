#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "context/shell.h"

namespace quorvel {

// A shell without a GUI: windows, Dock and page events are recorded in
// memory, and main-thread jobs run on whichever thread calls run_loop().
class HeadlessShell : public Shell {
 public:
  struct WindowState {
    bool visible = true;
    bool minimized = false;
    bool focused = false;
  };

  explicit HeadlessShell(std::filesystem::path resource_dir);

  // Declares a window, as the shell's window configuration would.
  void add_window(std::string label);
  WindowState window(std::string_view label) const;
  bool dock_visible() const;
  std::vector<std::pair<std::string, std::string>> page_events() const;
  std::vector<std::string> opened_urls() const;
  // Every tray model received, oldest first (the latest kRecordedTrayModels).
  std::vector<TrayModel> tray_models() const;
  // How many tray models were received in all, and those received after the
  // first `renders` of them (as far as they are still recorded).
  std::size_t tray_renders() const;
  std::vector<TrayModel> tray_models_since(std::size_t renders) const;

  struct PanelWindow {
    std::string url;
    std::vector<WebCookie> cookies;
  };
  std::vector<PanelWindow> panels() const;

  // Runs main-thread jobs until request_exit() or relaunch(). Returns true
  // when the program should start again.
  bool run_loop();

  bool has_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  Status set_minimized(std::string_view label, bool minimized) override;
  Status focus_window(std::string_view label) override;
  Status close_window(std::string_view label) override;
  bool has_tray() const override { return true; }
  void render_tray(const TrayModel& model) override;
  Status set_dock_visible(bool visible) override;
  void activate_app() override {}
  Status post_to_main(std::function<void()> job) override;
  bool is_main_thread() const override;
  void emit_to_page(std::string_view event, std::string_view payload_json) override;
  Status open_panel_window(const std::string& url, const std::vector<WebCookie>& cookies) override;
  Status open_url(const std::string& url) override;
  void relaunch() override;
  void request_exit() override;
  std::filesystem::path resource_dir() const override { return resource_dir_; }

 private:
  Status with_window(std::string_view label, const std::function<void(WindowState&)>& change);
  void stop(bool relaunch);

  static constexpr std::size_t kRecordedEvents = 1000;
  // Fewer than events: each may hold its own node list of thousands of rows.
  static constexpr std::size_t kRecordedTrayModels = 100;

  const std::filesystem::path resource_dir_;
  // Guards every member below.
  mutable std::mutex mutex_;
  std::condition_variable jobs_ready_;
  std::map<std::string, WindowState, std::less<>> windows_;
  bool dock_visible_ = true;
  std::deque<std::pair<std::string, std::string>> page_events_;
  std::deque<TrayModel> tray_models_;
  std::size_t tray_renders_ = 0;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::string> opened_urls_;
  std::vector<PanelWindow> panels_;
  std::thread::id loop_thread_;
  bool stopping_ = false;
  bool relaunch_ = false;
};

}  // namespace quorvel
