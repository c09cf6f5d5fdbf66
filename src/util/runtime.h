#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

// A stop flag that sleepers wait on, so long-lived loops end promptly at exit.
class StopSignal {
 public:
  void stop();
  bool stopped() const;
  // Sleeps for `duration`; returns false when woken early by stop().
  bool sleep_for(std::chrono::milliseconds duration);
  bool sleep_until(std::chrono::steady_clock::time_point deadline);

 private:
  // Guards stopped_.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stopped_ = false;
};

// Elastic worker pool: a task never waits for a free worker, because tasks
// block on locks and I/O for long stretches. Idle workers retire after a while.
class Runtime {
 public:
  using Task = std::function<void()>;

  explicit Runtime(std::chrono::milliseconds idle_retirement = std::chrono::seconds(30));
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(Task task);
  // Runs `task` after `delay` unless the runtime is shut down first.
  void spawn_after(std::chrono::milliseconds delay, Task task);
  // Runs `tick` every `period` (first run after one period) until the runtime shuts down.
  void spawn_interval(std::chrono::milliseconds period, Task tick);

  // Stops accepting work and wakes every timer. Running tasks are not
  // joined: nothing at exit waits on a network call.
  void shutdown();
  bool is_shut_down() const;

  // Waits up to `limit` for every worker to finish; false when some still run.
  bool wait_idle(std::chrono::milliseconds limit);

  std::size_t worker_count() const;

 private:
  // Workers own the pool state with the runtime, so an abandoned task that
  // outlives the runtime at exit touches nothing freed.
  struct Pool {
    std::chrono::milliseconds idle_retirement;
    // Guards every member below.
    std::mutex mutex;
    std::condition_variable work_ready;
    std::deque<Task> queue;
    std::size_t workers = 0;
    std::size_t idle = 0;
    bool shut_down = false;
  };
  static void worker_loop(const std::shared_ptr<Pool>& pool);

  std::shared_ptr<Pool> pool_;
  std::shared_ptr<StopSignal> timers_stop_ = std::make_shared<StopSignal>();
};

}  // namespace quorvel
