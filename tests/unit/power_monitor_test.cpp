/*
 * Checks that power readings become page events when they change, and that the get_power_status
 * command takes a new reading when asked. ScriptedReader plays back prepared readings,
 * PowerReadings or PowerMonitor samples them, and MonitorParts records what reaches the event bus.
 * The first tests call sample() directly and are fully determined by the script; the monitor tests
 * run in the background, so they poll with wait_for or abort the monitor first.
 */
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

#include "app/power_commands.h"
#include "power/power_monitor.h"
#include "support/command_runner.h"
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
// Spells out the exact text that the command must return, key order included. Events are compared
// with the parsed form instead, where order does not matter.
const std::string kOnMainsJson =
    R"({"state":"plugged_in","powerSource":"ac","hasBattery":true,"isCharging":false,"batteryPercent":80})";

// Plays the OS: hands out the scripted readings in order, then repeats the last one.
class ScriptedReader {
 public:
  explicit ScriptedReader(std::deque<PowerReading> script) : script_(std::move(script)) {}

  PowerReader reader() {
    // The returned function keeps a pointer to this object, which therefore has to outlive the
    // readings or monitor using it. The tests ensure that by declaring it first.
    return [this]() -> PowerReading {
      ++calls_;
      // The monitor's tick and the command may ask for a reading at the same time.
      std::lock_guard lock(mutex_);
      PowerReading next = script_.front();
      // The last reading is never removed, so a script of A, B yields A, B, B and so on. The
      // script must hold at least one reading, as front() is undefined on an empty deque.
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

// The monitor's parts, with the bus's page events kept.
class MonitorParts : public testing::CommandRunner {
 public:
  MonitorParts() {
    events.add_page_sink([this](std::string_view name, std::string_view payload) {
      // Events may be published from the monitor's background work while the test is reading the
      // list in power_events().
      std::lock_guard lock(mutex_);
      page_events_.emplace_back(name, payload);
    });
  }

  // Events pass through the bus as plain JSON objects, so payloads compare by value.
  Events power_events() {
    std::lock_guard lock(mutex_);
    // This local list hides the inherited event bus of the same name within the function.
    Events events;
    for (const auto& [name, payload] : page_events_) {
      if (name.rfind("power-", 0) == 0) events.emplace_back(name, nlohmann::json::parse(payload));
    }
    return events;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> page_events_;
};

const nlohmann::json kOnMainsPayload = nlohmann::json::parse(kOnMainsJson);

class LogCapture {
 public:
  // The logger is shared by name, so the sink is attached just for this object's lifetime. The
  // ring keeps the latest 16 records, more than the test here produces.
  LogCapture()
      : logger_(log::get("power::power_monitor")), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    logger_->sinks().push_back(sink_);
  }
  // Removes the last sink, which is right as long as nothing else was attached after this one.
  ~LogCapture() { logger_->sinks().pop_back(); }

  std::vector<std::string> warnings() {
    std::vector<std::string> lines;
    for (const auto& record : sink_->last_raw()) {
      // The payload is a view without a guaranteed terminator, so its length is passed along.
      if (record.level == spdlog::level::warn) lines.emplace_back(record.payload.data(), record.payload.size());
    }
    return lines;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

TEST(PowerReadings, PublishesOnlyChanges) {
  MonitorParts t;
  // The second reading equals the first and must stay silent, so four samples give three events.
  // The last one returns to mains and is published again, as the comparison is with the previous
  // reading and not with everything seen before.
  ScriptedReader os({kOnMains, kOnMains, kOnBattery, kOnMains});
  PowerReadings readings(t.events, os.reader());

  for (const PowerStatus& expected : {kOnMains, kOnMains, kOnBattery, kOnMains}) {
    PowerReading reading = readings.sample();
    ASSERT_TRUE(reading);
    EXPECT_EQ(*reading, expected);
  }
  const Events events = t.power_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (Events::value_type{"power-status-changed", kOnMainsPayload}));
  EXPECT_EQ(events[1], (Events::value_type{"power-status-changed", nlohmann::ordered_json(kOnBattery)}));
  EXPECT_EQ(events[2], events[0]);
}

TEST(PowerReadings, PublishesAnErrorOnceUntilTheReadingChanges) {
  MonitorParts t;
  LogCapture log;
  const Error gone = make_error("IOKit could not enumerate power sources");
  // The repeated error is published once. After the good reading the same error counts as new, and
  // a different error text right after it does too. Five samples thus give four events.
  ScriptedReader os({gone, gone, kOnMains, gone, make_error("IOKit returned an invalid power-source list")});
  PowerReadings readings(t.events, os.reader());

  for (int i = 0; i < 5; ++i) (void)readings.sample();

  const Events expected = {{"power-status-error", "IOKit could not enumerate power sources"},
                           {"power-status-changed", kOnMainsPayload},
                           {"power-status-error", "IOKit could not enumerate power sources"},
                           {"power-status-error", "IOKit returned an invalid power-source list"}};
  EXPECT_EQ(t.power_events(), expected);
  // Warnings follow the same rule as the events: three errors were published and three lines
  // logged, none for the repeat.
  EXPECT_EQ(log.warnings(), (std::vector<std::string>{
                                "Power status unavailable: IOKit could not enumerate power sources",
                                "Power status unavailable: IOKit could not enumerate power sources",
                                "Power status unavailable: IOKit returned an invalid power-source list"}));
}

TEST(PowerReadings, AFailingQueryBecomesAnErrorReading) {
  MonitorParts t;
  // An exception from the reader must not escape sample(). It becomes an error reading with a
  // prefix and is published like any other error.
  PowerReadings readings(t.events, []() -> PowerReading { throw std::runtime_error("worker lost"); });

  PowerReading reading = readings.sample();
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error().text, "Power status query failed: worker lost");
  EXPECT_EQ(t.power_events(), (Events{{"power-status-error", "Power status query failed: worker lost"}}));
}

// Checks the condition about every 10 ms and gives up after 10 s, returning false. The steady
// clock keeps changes to the system time from altering the wait.
bool wait_for(const std::function<bool()>& condition) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(PowerMonitor, SamplesAtOnceAndTheCommandRereadsWithoutRepublishing) {
  MonitorParts t;
  // One scripted reading repeats without end, so nothing changes after the first event however
  // many ticks follow.
  ScriptedReader os({kOnMains});
  std::unique_ptr<PowerMonitor> monitor = PowerMonitor::start(t.runtime, t.events, os.reader());
  register_power_commands(t.commands, *monitor);

  // Waits for the background tick, so that the command below is certain to come after the first
  // published reading.
  ASSERT_TRUE(wait_for([&] { return !t.power_events().empty(); })) << "the first tick did not publish";
  EXPECT_EQ(t.invoke_text("get_power_status"), (std::pair<bool, std::string>{true, kOnMainsJson}));
  // One call belongs to the tick and at least one more to the command. An answer from a stored
  // value could leave the count at 1.
  EXPECT_GE(os.calls(), 2) << "the command answered from the cache";
  // The command's reading equals the one already published, so there is still a single event.
  EXPECT_EQ(t.power_events(), (Events{{"power-status-changed", kOnMainsPayload}}));
  monitor->abort();
}

TEST(PowerMonitor, CommandAnswersAReaderErrorAsItsText) {
  MonitorParts t;
  ScriptedReader os({make_error("IOKit could not read power-source information")});
  std::unique_ptr<PowerMonitor> monitor = PowerMonitor::start(t.runtime, t.events, os.reader());
  // Stopped before the command is registered, which shows that the command can still take a
  // reading without the monitor's ticks.
  monitor->abort();
  register_power_commands(t.commands, *monitor);

  // The error is returned as a JSON string, hence the quotes inside the expected text.
  EXPECT_EQ(t.invoke_text("get_power_status"),
            (std::pair<bool, std::string>{false, R"("IOKit could not read power-source information")"}));
}

}  // namespace
}  // namespace quorvel
