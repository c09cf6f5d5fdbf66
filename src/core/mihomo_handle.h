#pragma once

#include <atomic>
#include <mutex>

#include "core/core_status.h"
#include "util/fifo_lock.h"

namespace quorvel {

// What the supervisor knows about the core process.
struct ProcessState {
  CoreStatus status;
};

// The proxy core as the rest of the program holds it.
class MihomoHandle {
 public:
  // Serialises everything that starts, stops or reconnects the core.
  FifoLock connection_lock;
  // Set once the program is quitting; never cleared.
  std::atomic<bool> exiting{false};

  CoreStatus status() const;

 private:
  mutable std::mutex process_mutex_;
  ProcessState process_;
};

}  // namespace quorvel
