#include "page_bridge.h"

#include <string>
#include <utility>

#include "app/application.h"
#include "main_thread_queue.h"

namespace quorvel::shell {

PageBridge::PageBridge(Application& app, MainThreadQueue& queue) : app_(app), queue_(queue) {}

void PageBridge::invoke(const QString& requestId, const QString& command, const QString& argsJson) {
  app_.invoke(command.toStdString(), argsJson.toStdString(), [this, requestId](bool ok, std::string payload) {
    // A reply that finds the loop gone has no page left to reach.
    (void)queue_.post([this, requestId, ok, payload = std::move(payload)] {
      Q_EMIT replied(requestId, ok, QString::fromStdString(payload));
    });
  });
}

void PageBridge::publish_event(const QString& event, const QString& payloadJson) {
  Q_EMIT emitted(event, payloadJson);
}

}  // namespace quorvel::shell
