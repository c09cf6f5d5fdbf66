#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "power/power_monitor.h"
#include "support/test_app.h"
#include "util/log.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using power::PowerSource;
using power::PowerState;
using power::PowerStatus;
using Events = std::vector<std::pair<std::string, nlohmann::json>>;

const PowerStatus kOnMains{PowerState::plugged_in, PowerSource::ac, true, false, 80};
const PowerStatus kOnBattery{PowerState::on_battery, PowerSource::battery, true, false, 79};
const std::string kOnMainsJson =
    R"({"state":"plugged_in","powerSource":"ac","hasBattery":true,"isCharging":false,"batteryPercent":80})";

// Plays the OS: hands out the scripted readings in order, then repeats the last one.
class ScriptedReader {
 public:
  explicit ScriptedReader(std::deque<PowerReading> script) : script_(std::move(script)) {}

  PowerReader reader() {
    return [this]() -> PowerReading {
      ++calls_;
      std::lock_guard lock(mutex_);
      PowerReading next = script_.front();
      if (script_.size() > 1) script_.pop_front();
      return next;
    };
  }
  int calls() const { return calls_.load(); }

 private:
  std::mutex mutex_;
  std::deque<PowerReading> script_;
  std::atomic<int> calls_{0};
};

// Events pass through the bus as plain JSON objects, so payloads compare by value.
Events power_events(testing::TestApp& t) {
  Events events;
  for (const auto& [name, payload] : t.shell().page_events()) {
    if (name.rfind("power-", 0) == 0) events.emplace_back(name, nlohmann::json::parse(payload));
  }
  return events;
}

const nlohmann::json kOnMainsPayload = nlohmann::json::parse(kOnMainsJson);

class LogCapture {
 public:
  LogCapture()
      : logger_(log::get("power::power_monitor")), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() { logger_->sinks().pop_back(); }

  std::vector<std::string> warnings() {
    std::vector<std::string> lines;
    for (const auto& record : sink_->last_raw()) {
      if (record.level == spdlog::level::warn) lines.emplace_back(record.payload.data(), record.payload.size());
    }
    return lines;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

TEST(PowerReadings, PublishesOnlyChanges) {
  testing::TestApp t;
  ScriptedReader os({kOnMains, kOnMains, kOnBattery, kOnMains});
  PowerReadings readings(t.app(), os.reader());

  for (const PowerStatus& expected : {kOnMains, kOnMains, kOnBattery, kOnMains}) {
    PowerReading reading = readings.sample();
    ASSERT_TRUE(reading);
    EXPECT_EQ(*reading, expected);
  }
  const Events events = power_events(t);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (Events::value_type{"power-status-changed", kOnMainsPayload}));
  EXPECT_EQ(events[1], (Events::value_type{"power-status-changed", nlohmann::ordered_json(kOnBattery)}));
  EXPECT_EQ(events[2], events[0]);
}

TEST(PowerReadings, PublishesAnErrorOnceUntilTheReadingChanges) {
  testing::TestApp t;
  LogCapture log;
  const Error gone = make_error("IOKit could not enumerate power sources");
  ScriptedReader os({gone, gone, kOnMains, gone, make_error("IOKit returned an invalid power-source list")});
  PowerReadings readings(t.app(), os.reader());

  for (int i = 0; i < 5; ++i) (void)readings.sample();

  const Events expected = {{"power-status-error", "IOKit could not enumerate power sources"},
                           {"power-status-changed", kOnMainsPayload},
                           {"power-status-error", "IOKit could not enumerate power sources"},
                           {"power-status-error", "IOKit returned an invalid power-source list"}};
  EXPECT_EQ(power_events(t), expected);
  EXPECT_EQ(log.warnings(), (std::vector<std::string>{
                                "Power status unavailable: IOKit could not enumerate power sources",
                                "Power status unavailable: IOKit could not enumerate power sources",
                                "Power status unavailable: IOKit returned an invalid power-source list"}));
}

TEST(PowerReadings, AFailingQueryBecomesAnErrorReading) {
  testing::TestApp t;
  PowerReadings readings(t.app(), []() -> PowerReading { throw std::runtime_error("worker lost"); });

  PowerReading reading = readings.sample();
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error().text, "Power status query failed: worker lost");
  EXPECT_EQ(power_events(t), (Events{{"power-status-error", "Power status query failed: worker lost"}}));
}

// The raw answer, so the key order of the declared record is visible.
std::pair<bool, std::string> invoke_raw(testing::TestApp& t, const std::string& command) {
  std::promise<std::pair<bool, std::string>> answer;
  t.app().invoke(command, "{}", [&answer](bool ok, std::string payload) { answer.set_value({ok, payload}); });
  return answer.get_future().get();
}

bool wait_for(const std::function<bool()>& condition) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(PowerMonitor, SamplesAtOnceAndTheCommandRereadsWithoutRepublishing) {
  testing::TestApp t;
  ScriptedReader os({kOnMains});
  std::unique_ptr<PowerMonitor> monitor = PowerMonitor::start(t.app(), os.reader());
  register_power_commands(t.app(), *monitor);

  ASSERT_TRUE(wait_for([&] { return !power_events(t).empty(); })) << "the first tick did not publish";
  EXPECT_EQ(invoke_raw(t, "get_power_status"), (std::pair<bool, std::string>{true, kOnMainsJson}));
  EXPECT_GE(os.calls(), 2) << "the command answered from the cache";
  EXPECT_EQ(power_events(t), (Events{{"power-status-changed", kOnMainsPayload}}));
  monitor->abort();
}

TEST(PowerMonitor, CommandAnswersAReaderErrorAsItsText) {
  testing::TestApp t;
  ScriptedReader os({make_error("IOKit could not read power-source information")});
  std::unique_ptr<PowerMonitor> monitor = PowerMonitor::start(t.app(), os.reader());
  monitor->abort();
  register_power_commands(t.app(), *monitor);

  EXPECT_EQ(invoke_raw(t, "get_power_status"),
            (std::pair<bool, std::string>{false, R"("IOKit could not read power-source information")"}));
}

}  // namespace
}  // namespace quorvel
