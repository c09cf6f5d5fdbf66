/*
 * Derives per-second rates by subtracting the previous totals from the current ones on a detached
 * thread, which uses this object and so needs it to outlive the thread.
 */
#include "traffic_meter.h"

#include <chrono>
#include <thread>

namespace standin {

void TrafficMeter::start_sampling() {
  std::thread([this] {
    uint64_t last_up = up_total_;
    uint64_t last_down = down_total_;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      // Advancing a fixed schedule keeps small delays from adding up.
      next += std::chrono::seconds(1);
      std::this_thread::sleep_until(next);
      const uint64_t up = up_total_;
      const uint64_t down = down_total_;
      up_rate_ = up - last_up;
      down_rate_ = down - last_down;
      last_up = up;
      last_down = down;
    }
  }).detach();
}

}  // namespace standin
