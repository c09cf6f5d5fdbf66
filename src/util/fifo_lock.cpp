/*
 * Grants the lock in order of arrival, by tickets.
 */
#include "util/fifo_lock.h"

namespace quorvel {

void FifoLock::lock() {
  std::unique_lock guard(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_changed_.wait(guard, [&] { return serving_ == ticket; });
}

bool FifoLock::try_lock() {
  std::lock_guard guard(mutex_);
  // Equal counters mean that nobody holds the lock or waits for it.
  if (serving_ != next_ticket_) return false;
  ++next_ticket_;
  return true;
}

void FifoLock::unlock() {
  {
    std::lock_guard guard(mutex_);
    ++serving_;
  }
  // Wakes all waiters, since only one has the next ticket.
  turn_changed_.notify_all();
}

}  // namespace quorvel
