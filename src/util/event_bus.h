#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel {

class Runtime;

// Fans every event out to the page sinks (web views, dev bridge clients) and
// to in-process listeners. Listeners run as tasks on the runtime, never on
// the emitter's thread, so an emitter holding a lock cannot deadlock with a
// listener that takes it.
class EventBus {
 public:
  using Listener = std::function<void(const nlohmann::json& payload)>;
  using PageSink = std::function<void(std::string_view event, std::string_view payload_json)>;
  using Id = std::uint64_t;

  explicit EventBus(Runtime& runtime);

  void emit(std::string_view event, const nlohmann::json& payload);
  // Records keep their declared key order on the way to the page.
  template <class Json>
    requires std::same_as<Json, nlohmann::ordered_json>
  void emit(std::string_view event, const Json& payload) {
    deliver(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace), payload);
  }

  Id listen(std::string event, Listener listener);
  void unlisten(Id id);

  Id add_page_sink(PageSink sink);
  void remove_page_sink(Id id);

 private:
  void deliver(std::string_view event, const std::string& payload_json, const nlohmann::json& payload);

  struct Subscription {
    std::string event;
    Listener listener;
  };

  Runtime& runtime_;
  // Guards the ids and both maps; never held while a sink or listener runs.
  std::mutex mutex_;
  Id next_id_ = 1;
  std::map<Id, Subscription> listeners_;
  std::map<Id, PageSink> page_sinks_;
};

}  // namespace quorvel
