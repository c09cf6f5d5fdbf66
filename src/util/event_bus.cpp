/*
 * Serialises a payload once, then hands the text to every page sink on the emitter's thread and
 * the JSON value to a task for each listener of that event.
 */
#include "util/event_bus.h"

#include "util/runtime.h"

namespace quorvel {

EventBus::EventBus(Runtime& runtime) : runtime_(runtime) {}

void EventBus::emit(std::string_view event, const nlohmann::json& payload) {
  // Invalid UTF-8 is replaced, because the default handler would throw out of emit.
  deliver(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), payload);
}

void EventBus::deliver(std::string_view event, const std::string& payload_json, const nlohmann::json& payload) {
  std::vector<PageSink> sinks;
  std::vector<Listener> listeners;
  {
    // Copying under the lock lets callbacks add or remove entries themselves. A listener removed
    // after the copy can still run once.
    std::lock_guard lock(mutex_);
    for (const auto& [id, sink] : page_sinks_) sinks.push_back(sink);
    for (const auto& [id, subscription] : listeners_) {
      if (subscription.event == event) listeners.push_back(subscription.listener);
    }
  }
  for (const auto& sink : sinks) sink(event, payload_json);
  for (auto& listener : listeners) {
    runtime_.spawn([listener = std::move(listener), payload] { listener(payload); });
  }
}

EventBus::Id EventBus::listen(std::string event, Listener listener) {
  std::lock_guard lock(mutex_);
  // Sinks and listeners draw from one counter, so their ids never coincide.
  const Id id = next_id_++;
  listeners_.emplace(id, Subscription{std::move(event), std::move(listener)});
  return id;
}

void EventBus::unlisten(Id id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

EventBus::Id EventBus::add_page_sink(PageSink sink) {
  std::lock_guard lock(mutex_);
  const Id id = next_id_++;
  page_sinks_.emplace(id, std::move(sink));
  return id;
}

void EventBus::remove_page_sink(Id id) {
  std::lock_guard lock(mutex_);
  page_sinks_.erase(id);
}

}  // namespace quorvel
