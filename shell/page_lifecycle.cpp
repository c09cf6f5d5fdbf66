#include "page_lifecycle.h"

#include <charconv>
#include <cstdlib>
#include <utility>

#include "util/log.h"

namespace quorvel::shell {

using LifecycleState = QWebEnginePage::LifecycleState;

std::optional<std::chrono::milliseconds> parse_release_delay(std::string_view text) {
  // QTimer counts in int milliseconds.
  int value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc{} || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return std::chrono::milliseconds(value);
}

std::chrono::milliseconds release_delay_from_environment() {
  const char* setting = std::getenv("QUORVEL_DISCARD_AFTER_MS");
  if (setting == nullptr) return kDefaultReleaseDelay;
  if (auto delay = parse_release_delay(setting)) return *delay;
  log::get("shell")->warn("QUORVEL_DISCARD_AFTER_MS is not a positive number of milliseconds; using {} s",
                          std::chrono::duration_cast<std::chrono::seconds>(kDefaultReleaseDelay).count());
  return kDefaultReleaseDelay;
}

PageLifecycle::PageLifecycle(QWebEnginePage& page, std::chrono::milliseconds release_delay,
                             std::function<void()> on_released)
    : QObject(&page), page_(page), on_released_(std::move(on_released)) {
  release_timer_.setSingleShot(true);
  release_timer_.setInterval(release_delay);
  connect(&release_timer_, &QTimer::timeout, this, &PageLifecycle::release);
  // Queued: the engine finishes hiding the page before it may be frozen.
  connect(
      &page_, &QWebEnginePage::visibleChanged, this,
      [this](bool visible) {
        if (visible) {
          // Showing the page makes the engine activate it, rebuilding it after a release.
          release_timer_.stop();
        } else {
          hidden(true);
        }
      },
      Qt::QueuedConnection);
  connect(&page_, &QWebEnginePage::lifecycleStateChanged, this, [this](LifecycleState state) {
    if (state == LifecycleState::Discarded && on_released_) on_released_();
  });
  if (!page_.isVisible()) hidden(false);
}

void PageLifecycle::hidden(bool was_shown) {
  if (page_.isVisible()) return;
  // The engine refuses while a debugger is attached, and says so in its log.
  if (was_shown) page_.setLifecycleState(LifecycleState::Frozen);
  release_timer_.start();
}

void PageLifecycle::release() {
  if (page_.isVisible()) return;
  page_.setLifecycleState(LifecycleState::Discarded);
  if (page_.lifecycleState() == LifecycleState::Discarded) log::get("shell")->info("hidden window's page released");
}

}  // namespace quorvel::shell
