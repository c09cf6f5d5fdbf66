/*
 * Exercises the task runtime, the stop signal and the first-come lock with real threads. Tasks
 * report back through promises, atomics or lists under a mutex, and the tests wait on these with
 * an upper limit where a fault could otherwise hang them. Polling loops end as soon as the
 * condition holds, so their limits cost time only on failure. The timing checks leave slack for a
 * busy machine.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "util/fifo_lock.h"
#include "util/runtime.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, GrowsSoThatBlockedTasksNeverStarveNewOnes) {
  Runtime runtime;
  constexpr int kBlocked = 24;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  for (int i = 0; i < kBlocked; ++i) {
    // Each task holds its own copy of the shared future, and one set_value lets all of them go.
    runtime.spawn([&started, released] {
      ++started;
      released.wait();
    });
  }
  // Every worker is blocked; one more task must still run.
  std::promise<void> extra;
  runtime.spawn([&extra] { extra.set_value(); });
  EXPECT_EQ(extra.get_future().wait_for(10s), std::future_status::ready);
  // Comes after the extra task has run, which proves that it didn't need a blocked worker to
  // finish.
  release.set_value();
  EXPECT_GE(runtime.worker_count(), static_cast<std::size_t>(kBlocked));
}

TEST(Runtime, IdleWorkersRetire) {
  Runtime runtime(50ms);
  std::promise<void> done;
  runtime.spawn([&done] { done.set_value(); });
  done.get_future().wait();
  // Allows up to 2 s for a worker whose idle time is 50 ms.
  for (int i = 0; i < 200 && runtime.worker_count() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(runtime.worker_count(), 0u);
}

TEST(Runtime, ShutdownCancelsPendingTimersAndWakesIntervals) {
  Runtime runtime;
  std::atomic<bool> fired{false};
  runtime.spawn_after(1h, [&fired] { fired = true; });
  std::atomic<int> ticks{0};
  runtime.spawn_interval(5ms, [&ticks] { ++ticks; });
  for (int i = 0; i < 500 && ticks.load() < 3; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(ticks.load(), 3);
  runtime.shutdown();
  // Work handed in after shutdown must be dropped. It shares its flag with the timer, so the check
  // below covers both.
  runtime.spawn([&fired] { fired = true; });
  // The timer still has about an hour to go, so becoming idle within 5 s is possible only if
  // shutdown wakes it.
  EXPECT_TRUE(runtime.wait_idle(5s)) << "sleeping timers wake at shutdown";
  EXPECT_FALSE(fired.load());
  EXPECT_TRUE(runtime.is_shut_down());
}

TEST(Runtime, ATaskThatThrowsCostsOnlyItself) {
  Runtime runtime;
  runtime.spawn([] { throw std::runtime_error("task fault"); });
  std::atomic<int> ticks{0};
  runtime.spawn_interval(5ms, [&ticks] {
    // Only the first tick throws, so reaching three ticks shows that the interval survived it.
    if (++ticks == 1) throw std::logic_error("tick fault");
  });
  std::promise<void> later;
  runtime.spawn([&later] { later.set_value(); });
  EXPECT_EQ(later.get_future().wait_for(10s), std::future_status::ready);
  for (int i = 0; i < 500 && ticks.load() < 3; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(ticks.load(), 3) << "the interval goes on after a tick that threw";
}

TEST(Runtime, IntervalsKeepTheirRateWhateverATickCosts) {
  Runtime runtime;
  constexpr auto kPeriod = 200ms;
  constexpr auto kCost = 150ms;
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> starts;
  // The lock is released before the long sleep, so the polling loop can look at the list while a
  // tick is running.
  runtime.spawn_interval(kPeriod, [&] {
    {
      std::lock_guard lock(mutex);
      starts.push_back(std::chrono::steady_clock::now());
    }
    std::this_thread::sleep_for(kCost);
  });
  for (int i = 0; i < 1000; ++i) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard lock(mutex);
    if (starts.size() >= 5) break;
  }
  // Held to the end, so no later tick changes the list while it is read.
  std::lock_guard lock(mutex);
  ASSERT_GE(starts.size(), 5u);
  // Four periods apart at a fixed rate (800 ms); drifting by each tick's cost would make it 1400 ms.
  EXPECT_LT(starts[4] - starts[0], 4 * kPeriod + 350ms);
}

TEST(StopSignal, WakesASleeperEarly) {
  StopSignal signal;
  std::thread stopper([&signal] {
    std::this_thread::sleep_for(20ms);
    signal.stop();
  });
  // False reports a sleep cut short by the signal, here after about 20 ms of the hour.
  EXPECT_FALSE(signal.sleep_for(1h));
  stopper.join();
  EXPECT_TRUE(signal.stopped());
}

TEST(FifoLock, ServesWaitersInArrivalOrder) {
  FifoLock lock;
  // Held while the waiters start, so that all eight queue up behind it.
  lock.lock();
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  std::atomic<int> queued{0};
  for (int i = 0; i < 8; ++i) {
    waiters.emplace_back([&, i] {
      ++queued;
      std::lock_guard guard(lock);
      std::lock_guard record(order_mutex);
      order.push_back(i);
    });
    // Let waiter i take its ticket before waiter i+1 starts.
    while (queued.load() != i + 1) std::this_thread::yield();
    // The count rises just before the waiter asks for the lock, so this pause gives it time to
    // join the queue.
    std::this_thread::sleep_for(5ms);
  }
  // Fails while the lock is held; after all waiters have finished, the same call succeeds.
  EXPECT_FALSE(lock.try_lock());
  lock.unlock();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
}  // namespace quorvel
