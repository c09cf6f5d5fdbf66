#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/core_diagnostics.h"
#include "core/core_status.h"
#include "util/fifo_lock.h"
#include "util/subprocess.h"

namespace quorvel {

// Set once by the output monitor when its process has ended.
class ExitSignal {
 public:
  void set();
  // False when `limit` passed first.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  // Guards exited_.
  std::mutex mutex_;
  std::condition_variable cv_;
  bool exited_ = false;
};

// What the supervisor knows about the core process; guarded by the handle's lock.
struct ProcessState {
  CoreStatus status;
  core_diagnostics::Diagnostics diagnostics;
  std::shared_ptr<subprocess::Child> child;
  std::shared_ptr<ExitSignal> exit_signal;
  // Bumped by every spawn, stop and kill, so the monitor of a replaced
  // process can tell it was stopped on purpose.
  std::uint64_t generation = 0;
  // Each reported error gets a new id, so the page can tell a repeat from the one it dismissed.
  std::uint64_t next_error_id = 1;
};

// The proxy core as the rest of the program holds it.
class MihomoHandle {
 public:
  // Serialises everything that starts, stops or reconnects the core. Taken
  // first: then selection_lock, then the connection flag's lock, then the port locks.
  FifoLock connection_lock;
  // Serialises the mode and node changes against each other.
  FifoLock selection_lock;
  // Set once the program is quitting; never cleared.
  std::atomic<bool> exiting{false};
  std::once_flag initialized;

  CoreStatus status() const;

  // Runs `f(ProcessState&)` under the process-state lock; never across a wait.
  template <class F>
  decltype(auto) with_process(F&& f) {
    std::lock_guard lock(process_mutex_);
    return std::forward<F>(f)(process_);
  }

 private:
  // Guards process_.
  mutable std::mutex process_mutex_;
  ProcessState process_;
};

}  // namespace quorvel
