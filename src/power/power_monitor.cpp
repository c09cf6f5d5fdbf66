#include "power/power_monitor.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "app/application.h"
#include "util/log.h"

namespace quorvel {
namespace {

constexpr std::chrono::seconds kSamplePeriod{5};

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("power::power_monitor");
  return instance;
}

bool same_reading(const PowerReading& a, const PowerReading& b) {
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

PowerReadings::PowerReadings(Application& app, PowerReader reader) : app_(app), reader_(std::move(reader)) {}

PowerReading PowerReadings::sample() {
  std::lock_guard lock(mutex_);
  PowerReading reading = guarded_read(reader_);
  if (!last_ || !same_reading(*last_, reading)) publish(reading);
  last_ = reading;
  return reading;
}

void PowerReadings::publish(const PowerReading& reading) {
  try {
    if (reading) {
      app_.events().emit("power-status-changed", nlohmann::ordered_json(*reading));
    } else {
      logger()->warn("Power status unavailable: {}", reading.error().text);
      app_.events().emit("power-status-error", reading.error().text);
    }
  } catch (const std::exception& failure) {
    logger()->warn("Failed to emit power status: {}", failure.what());
  }
}

PowerMonitor::PowerMonitor(std::shared_ptr<PowerReadings> readings, std::shared_ptr<std::atomic<bool>> aborted)
    : readings_(std::move(readings)), aborted_(std::move(aborted)) {}

std::unique_ptr<PowerMonitor> PowerMonitor::start(Application& app, PowerReader reader) {
  auto readings = std::make_shared<PowerReadings>(app, std::move(reader));
  auto aborted = std::make_shared<std::atomic<bool>>(false);
  const auto tick = [readings, aborted] {
    if (!aborted->load()) (void)readings->sample();
  };
  app.runtime().spawn([&app, tick] {
    tick();
    app.runtime().spawn_interval(kSamplePeriod, tick);
  });
  return std::unique_ptr<PowerMonitor>(new PowerMonitor(std::move(readings), std::move(aborted)));
}

void PowerMonitor::abort() { aborted_->store(true); }

void register_power_commands(Application& app, PowerMonitor& monitor) {
  // Declared record: its keys keep their declared order in the answer.
  app.commands().add("get_power_status", [&monitor]() -> Result<nlohmann::ordered_json> {
    PowerReading reading = monitor.readings().sample();
    if (!reading) return reading.error();
    return nlohmann::ordered_json(*reading);
  });
}

}  // namespace quorvel
