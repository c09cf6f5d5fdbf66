/*
 * Implements the exit signal's set and timed wait, and copies the core's status out under the
 * process lock.
 */
#include "core/mihomo_handle.h"

namespace quorvel {

void ExitSignal::set() {
  {
    std::lock_guard lock(mutex_);
    exited_ = true;
  }
  cv_.notify_all();
}

bool ExitSignal::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate makes a signal set before the wait began return true at once.
  return cv_.wait_for(lock, limit, [this] { return exited_; });
}

CoreStatus MihomoHandle::status() const {
  std::lock_guard lock(process_mutex_);
  return process_.status;
}

}  // namespace quorvel
