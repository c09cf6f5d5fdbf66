/*
 * Polls a power reader on a timer and emits an event when a reading differs from the one before.
 * start() builds one PowerReadings and one abort flag and shares both with the tick closure, so
 * ticks and direct callers of sample() go through the same mutex and compare against the same last
 * reading. A failed query travels as an ordinary reading and has its own event.
 */
#include "power/power_monitor.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "util/event_bus.h"
#include "util/log.h"
#include "util/runtime.h"

namespace quorvel {
namespace {

constexpr std::chrono::seconds kSamplePeriod{5};

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("power::power_monitor");
  return instance;
}

bool same_reading(const PowerReading& a, const PowerReading& b) {
  // Two failures are equal when their texts match, so a query that keeps failing the same way is
  // reported once, not every 5 seconds.
  if (a.ok() != b.ok()) return false;
  return a.ok() ? *a == *b : a.error().text == b.error().text;
}

// A reader that throws is a failed query, not a crashed sampler.
PowerReading guarded_read(const PowerReader& reader) {
  try {
    return reader();
  } catch (const std::exception& failure) {
    return make_error("Power status query failed: " + std::string(failure.what()));
  }
}

}  // namespace

PowerReadings::PowerReadings(EventBus& events, PowerReader reader) : events_(events), reader_(std::move(reader)) {}

PowerReading PowerReadings::sample() {
  std::lock_guard lock(mutex_);
  PowerReading reading = guarded_read(reader_);
  // An empty last_ makes the first sample publish. This runs under mutex_, so events leave in the
  // order of the readings, and nothing that emit runs synchronously may call sample().
  if (!last_ || !same_reading(*last_, reading)) publish(reading);
  last_ = reading;
  return reading;
}

void PowerReadings::publish(const PowerReading& reading) {
  try {
    if (reading) {
      events_.emit("power-status-changed", nlohmann::ordered_json(*reading));
    } else {
      logger()->warn("Power status unavailable: {}", reading.error().text);
      events_.emit("power-status-error", reading.error().text);
    }
  } catch (const std::exception& failure) {
    logger()->warn("Failed to emit power status: {}", failure.what());
  }
}

PowerMonitor::PowerMonitor(std::shared_ptr<PowerReadings> readings, std::shared_ptr<std::atomic<bool>> aborted)
    : readings_(std::move(readings)), aborted_(std::move(aborted)) {}

std::unique_ptr<PowerMonitor> PowerMonitor::start(Runtime& runtime, EventBus& events, PowerReader reader) {
  auto readings = std::make_shared<PowerReadings>(events, std::move(reader));
  auto aborted = std::make_shared<std::atomic<bool>>(false);
  const auto tick = [readings, aborted] {
    if (!aborted->load()) (void)readings->sample();
  };
  // The closure holds runtime by reference, so the runtime must outlive its tasks. The interval is
  // set up after the first tick has returned.
  runtime.spawn([&runtime, tick] {
    tick();
    runtime.spawn_interval(kSamplePeriod, tick);
  });
  return std::unique_ptr<PowerMonitor>(new PowerMonitor(std::move(readings), std::move(aborted)));
}

// Later ticks still fire but skip the read; sample() called directly keeps working.
void PowerMonitor::abort() { aborted_->store(true); }

}  // namespace quorvel
