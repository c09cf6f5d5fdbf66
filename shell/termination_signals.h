#pragma once

#include <functional>
#include <memory>

#include <QSocketNotifier>

namespace quorvel::shell {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the GUI thread, so a
// session logout or a plain kill runs the same exit path as the tray's quit.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> on_signal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quorvel::shell
