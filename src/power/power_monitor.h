#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "power/power.h"
#include "util/result.h"

namespace quorvel {

class EventBus;
class Runtime;

using PowerReading = Result<power::PowerStatus>;
using PowerReader = std::function<PowerReading()>;

// The last reading, shared by the sampler and `get_power_status`; publishes only changes.
class PowerReadings {
 public:
  PowerReadings(EventBus& events, PowerReader reader);

  // Takes one reading, publishes it when it differs from the last, and returns it.
  PowerReading sample();

 private:
  void publish(const PowerReading& reading);

  EventBus& events_;
  PowerReader reader_;
  // Guards last_. Held across the read, so a command and a tick never read at the same time.
  std::mutex mutex_;
  std::optional<PowerReading> last_;
};

// Samples the power status every 5 seconds, the first time at once, until aborted.
class PowerMonitor {
 public:
  static std::unique_ptr<PowerMonitor> start(Runtime& runtime, EventBus& events, PowerReader reader);

  // Stops the sampler for the exit path; a sample in flight still completes.
  void abort();

  PowerReadings& readings() { return *readings_; }

 private:
  PowerMonitor(std::shared_ptr<PowerReadings> readings, std::shared_ptr<std::atomic<bool>> aborted);

  // Shared with the timer task, which the runtime may run after the monitor is gone.
  std::shared_ptr<PowerReadings> readings_;
  std::shared_ptr<std::atomic<bool>> aborted_;
};

}  // namespace quorvel
