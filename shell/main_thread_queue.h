#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include <QObject>

#include "util/result.h"

namespace quorvel::shell {

// Runs jobs on the GUI thread for callers on any thread. Once the event loop
// has ended the queue is closed: posts fail and blocked callers are released,
// so no worker waits forever on a loop that will never run again.
class MainThreadQueue {
 public:
  bool on_main_thread() const;
  Status post(std::function<void()> job);
  // Runs `job` on the GUI thread and returns its outcome; inline when already there.
  Status call(std::function<Status()> job);
  void close();

 private:
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  bool closed_ = false;
  QObject context_;
};

}  // namespace quorvel::shell
