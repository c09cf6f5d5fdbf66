#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include <QObject>
#include <QTimer>
#include <QWebEnginePage>

namespace quorvel::shell {

// How long a hidden window keeps its renderer by default.
inline constexpr std::chrono::milliseconds kDefaultReleaseDelay = std::chrono::minutes(5);

// A release delay given in milliseconds (QUORVEL_DISCARD_AFTER_MS); nullopt
// unless it is a whole positive number that fits.
std::optional<std::chrono::milliseconds> parse_release_delay(std::string_view text);

// The release delay of this run: the environment's, else the default.
std::chrono::milliseconds release_delay_from_environment();

// A page that costs nothing while its window is hidden to the tray: frozen
// (no timers, no polls) as soon as it is hidden, its renderer released once
// hidden for `release_delay`, and rebuilt by the engine when shown again.
// A page hidden from the start is only released: it still has to boot.
class PageLifecycle : public QObject {
  Q_OBJECT

 public:
  // `on_released` runs after the release: the engine drops the page's web
  // channel with its renderer, and the rebuilt page needs it again.
  PageLifecycle(QWebEnginePage& page, std::chrono::milliseconds release_delay, std::function<void()> on_released);

 private:
  void hidden(bool was_shown);
  void release();

  QWebEnginePage& page_;
  std::function<void()> on_released_;
  QTimer release_timer_;
};

}  // namespace quorvel::shell
