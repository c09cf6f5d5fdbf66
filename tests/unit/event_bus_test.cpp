/*
 * Checks that `emit` hands page sinks each event as JSON text and hands a listener only the event
 * it asked for.
 */
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/event_bus.h"
#include "util/runtime.h"

namespace quorvel {
namespace {

TEST(EventBus, PagesGetRecordsInDeclaredOrderAndListenersOnlyTheirEvent) {
  Runtime runtime;
  EventBus bus(runtime);
  std::vector<std::string> page;
  bus.add_page_sink([&page](std::string_view event, std::string_view payload) {
    page.push_back(std::string(event) + " " + std::string(payload));
  });
  std::promise<nlohmann::json> heard;
  bus.listen("mihomo-status", [&heard](const nlohmann::json& payload) { heard.set_value(payload); });

  bus.emit("mihomo-log", "line");
  // `ordered_json` keeps insertion order, so `ready` stays first; plain `json` sorts its keys.
  nlohmann::ordered_json record;
  record["ready"] = true;
  record["errorId"] = 3;
  bus.emit("mihomo-status", record);
  bus.emit("ad-hoc", nlohmann::json{{"b", 1}, {"a", 2}});

  EXPECT_EQ(page, (std::vector<std::string>{R"(mihomo-log "line")", R"(mihomo-status {"ready":true,"errorId":3})",
                                            R"(ad-hoc {"a":2,"b":1})"}));
  // Waits until the listener has run, while the page records must be complete when `emit` returns.
  EXPECT_EQ(heard.get_future().get(), (nlohmann::json{{"ready", true}, {"errorId", 3}}));
}

}  // namespace
}  // namespace quorvel
