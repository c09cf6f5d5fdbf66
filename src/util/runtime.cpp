/*
 * Runs tasks on detached threads that share one mutex-guarded pool. spawn queues a task and starts
 * another thread when too few workers are idle; worker_loop takes tasks until it has idled too
 * long or finds the queue empty after shutdown. Delayed and periodic tasks sleep on a shared stop
 * signal inside a worker, so each one occupies that worker until it ends.
 */
#include "util/runtime.h"

#include <exception>

#include "util/log.h"

namespace quorvel {
namespace {

// A fault in one task must not end the worker, or the process with it.
void run_guarded(const Runtime::Task& task) {
  try {
    task();
  } catch (const std::exception& failure) {
    log::get("util::runtime")->error("background task failed: {}", failure.what());
  } catch (...) {
    log::get("util::runtime")->error("background task failed with an unknown exception");
  }
}

}  // namespace

void StopSignal::stop() {
  {
    // Set under the mutex, or a sleeper that has just tested the flag but not yet begun to wait
    // would miss the notification.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool StopSignal::sleep_for(std::chrono::milliseconds duration) {
  return sleep_until(std::chrono::steady_clock::now() + duration);
}

bool StopSignal::sleep_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return !cv_.wait_until(lock, deadline, [this] { return stopped_; });
}

Runtime::Runtime(std::chrono::milliseconds idle_retirement) : pool_(std::make_shared<Pool>()) {
  pool_->idle_retirement = idle_retirement;
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(Task task) {
  std::unique_lock lock(pool_->mutex);
  if (pool_->shut_down) return;
  pool_->queue.push_back(std::move(task));
  // idle still counts workers that were notified but have not woken yet, hence the comparison with
  // the whole queue: with one idle worker, a second quick spawn sees 1 < 2 and starts a thread.
  if (pool_->idle >= pool_->queue.size()) {
    pool_->work_ready.notify_one();
    return;
  }
  ++pool_->workers;
  lock.unlock();
  std::thread([pool = pool_] { worker_loop(pool); }).detach();
}

void Runtime::spawn_after(std::chrono::milliseconds delay, Task task) {
  spawn([stop = timers_stop_, delay, task = std::move(task)] {
    if (stop->sleep_for(delay)) task();
  });
}

void Runtime::spawn_interval(std::chrono::milliseconds period, Task tick) {
  spawn([stop = timers_stop_, period, tick = std::move(tick)] {
    // Ticks keep to a fixed rate whatever each one costs; a tick that
    // overran a whole period skips the ticks it missed instead of bunching them.
    auto next = std::chrono::steady_clock::now() + period;
    while (stop->sleep_until(next)) {
      run_guarded(tick);
      const auto now = std::chrono::steady_clock::now();
      next += period;
      // With a 100 ms period, a tick due at 100 that ends at 350 leaves next at 200; 150 / 100 + 1
      // = 2 periods then move it to 400.
      if (next <= now) next += period * ((now - next) / period + 1);
    }
  });
}

void Runtime::shutdown() {
  {
    std::lock_guard lock(pool_->mutex);
    pool_->shut_down = true;
    pool_->queue.clear();
  }
  timers_stop_->stop();
  pool_->work_ready.notify_all();
}

bool Runtime::is_shut_down() const {
  std::lock_guard lock(pool_->mutex);
  return pool_->shut_down;
}

bool Runtime::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(pool_->mutex);
  // Idle workers count too until they retire or shutdown() ends them.
  return pool_->work_ready.wait_for(lock, limit, [this] { return pool_->workers == 0; });
}

std::size_t Runtime::worker_count() const {
  std::lock_guard lock(pool_->mutex);
  return pool_->workers;
}

void Runtime::worker_loop(const std::shared_ptr<Pool>& pool) {
  std::unique_lock lock(pool->mutex);
  for (;;) {
    if (pool->queue.empty()) {
      if (pool->shut_down) break;
      ++pool->idle;
      const bool woke = pool->work_ready.wait_for(lock, pool->idle_retirement,
                                                  [&] { return !pool->queue.empty() || pool->shut_down; });
      --pool->idle;
      if (!woke) break;
      continue;
    }
    Task task = std::move(pool->queue.front());
    pool->queue.pop_front();
    lock.unlock();
    run_guarded(task);
    // Destroys the captures while unlocked, since a destructor that calls back into the runtime
    // would lock the mutex again.
    task = nullptr;
    lock.lock();
  }
  --pool->workers;
  pool->work_ready.notify_all();
}

}  // namespace quorvel
