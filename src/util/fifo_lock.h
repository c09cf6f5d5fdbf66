#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorvel {

// A mutex that serves waiters in arrival order, so a burst of connect and
// mode requests completes in the order the user made them. Satisfies
// Lockable, so std::unique_lock and std::lock_guard work with it.
class FifoLock {
 public:
  void lock();
  bool try_lock();
  void unlock();

 private:
  // Guards the two counters.
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace quorvel
