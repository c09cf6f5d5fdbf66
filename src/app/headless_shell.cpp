/*
 * Keeps in memory what a real shell would show, and runs posted jobs on the thread that enters the
 * loop. Window calls change a small state record per label, while events, tray models, links and
 * panels are appended to lists that readers get as copies. One mutex covers this state, so
 * recording and reading may happen on different threads. Stopping is final: once set, the loop
 * ends and new jobs are refused.
 */
#include "app/headless_shell.h"

#include <algorithm>

#include "app/application.h"

namespace quorvel {

HeadlessShell::HeadlessShell(std::filesystem::path resource_dir) : resource_dir_(std::move(resource_dir)) {}

void HeadlessShell::add_window(std::string label) {
  std::lock_guard lock(mutex_);
  // emplace leaves a window already declared under this label as it is.
  windows_.emplace(std::move(label), WindowState{});
}

HeadlessShell::WindowState HeadlessShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  return found == windows_.end() ? WindowState{.visible = false} : found->second;
}

bool HeadlessShell::dock_visible() const {
  std::lock_guard lock(mutex_);
  return dock_visible_;
}

std::vector<std::pair<std::string, std::string>> HeadlessShell::page_events() const {
  std::lock_guard lock(mutex_);
  return {page_events_.begin(), page_events_.end()};
}

bool HeadlessShell::run_loop() {
  std::unique_lock lock(mutex_);
  loop_thread_ = std::this_thread::get_id();
  for (;;) {
    jobs_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Checked before taking a job, so jobs still queued at a stop are dropped.
    if (stopping_) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // The job runs unlocked because it may post more jobs or call other methods here, and the
    // mutex is not recursive.
    lock.unlock();
    job();
    lock.lock();
  }
  // A default id matches no running thread, so is_main_thread() is false outside the loop.
  loop_thread_ = {};
  return relaunch_;
}

bool HeadlessShell::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

Status HeadlessShell::with_window(std::string_view label, const std::function<void(WindowState&)>& change) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  if (found == windows_.end()) return make_error("window '" + std::string(label) + "' was not found");
  // Runs under the lock, so the change must not call back into the shell.
  change(found->second);
  return {};
}

Status HeadlessShell::show_window(std::string_view label) {
  return with_window(label, [](WindowState& w) { w.visible = true; });
}

Status HeadlessShell::hide_window(std::string_view label) {
  return with_window(label, [](WindowState& w) {
    w.visible = false;
    w.focused = false;
  });
}

Status HeadlessShell::set_minimized(std::string_view label, bool minimized) {
  return with_window(label, [minimized](WindowState& w) { w.minimized = minimized; });
}

Status HeadlessShell::focus_window(std::string_view label) {
  return with_window(label, [](WindowState& w) { w.focused = true; });
}

Status HeadlessShell::set_dock_visible(bool visible) {
  std::lock_guard lock(mutex_);
  dock_visible_ = visible;
  return {};
}

Status HeadlessShell::post_to_main(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return make_error("event loop has stopped");
    jobs_.push_back(std::move(job));
  }
  jobs_ready_.notify_one();
  return {};
}

bool HeadlessShell::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return loop_thread_ == std::this_thread::get_id();
}

void HeadlessShell::emit_to_page(std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  page_events_.emplace_back(std::string(event), std::string(payload_json));
  if (page_events_.size() > kRecordedEvents) page_events_.pop_front();
}

void HeadlessShell::render_tray(const TrayModel& model) {
  std::lock_guard lock(mutex_);
  tray_models_.push_back(model);
  ++tray_renders_;
  if (tray_models_.size() > kRecordedTrayModels) tray_models_.pop_front();
}

std::size_t HeadlessShell::tray_renders() const {
  std::lock_guard lock(mutex_);
  return tray_renders_;
}

std::vector<TrayModel> HeadlessShell::tray_models_since(std::size_t renders) const {
  std::lock_guard lock(mutex_);
  // After 250 renders, a caller that had seen 240 gets the last 10; one that had seen 100 would
  // need 150 but gets the 100 still recorded. The count must come from an earlier tray_renders(),
  // as a larger one would wrap the subtraction.
  const std::size_t newer = std::min(tray_renders_ - renders, tray_models_.size());
  return {tray_models_.end() - static_cast<std::ptrdiff_t>(newer), tray_models_.end()};
}

std::vector<TrayModel> HeadlessShell::tray_models() const {
  std::lock_guard lock(mutex_);
  return {tray_models_.begin(), tray_models_.end()};
}

std::vector<std::string> HeadlessShell::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

std::vector<HeadlessShell::PanelWindow> HeadlessShell::panels() const {
  std::lock_guard lock(mutex_);
  return panels_;
}

Status HeadlessShell::close_window(std::string_view label) {
  if (label == kMainWindow) return make_error("window 'main' is hidden, never closed");
  std::lock_guard lock(mutex_);
  // Closing an unknown window still succeeds, so a close may be repeated.
  if (const auto found = windows_.find(label); found != windows_.end()) windows_.erase(found);
  return {};
}

Status HeadlessShell::open_panel_window(const std::string& url, const std::vector<WebCookie>& cookies) {
  std::lock_guard lock(mutex_);
  // Reopening keeps the state of a panel window that is still open, but each call is recorded in
  // panels_, which closing does not shorten.
  windows_.emplace("panel", WindowState{});
  panels_.push_back({url, cookies});
  return {};
}

Status HeadlessShell::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_urls_.push_back(url);
  return {};
}

void HeadlessShell::relaunch() { stop(true); }

void HeadlessShell::request_exit() { stop(false); }

void HeadlessShell::stop(bool relaunch) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Once asked for, a relaunch survives a later request_exit(), such as one from a termination
    // signal.
    relaunch_ = relaunch_ || relaunch;
  }
  jobs_ready_.notify_all();
}

}  // namespace quorvel
