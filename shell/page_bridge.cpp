#include "page_bridge.h"

#include <cstddef>
#include <string>
#include <utility>

#include "app/application.h"
#include "main_thread_queue.h"
#include "util/memory.h"

namespace quorvel::shell {
namespace {

// A reply this large (a selection of thousands of nodes, every few seconds
// while the window polls) leaves its copies and conversions free in the
// allocator, which would otherwise keep tens of megabytes for the next one.
constexpr std::size_t kLargeReplyBytes = 256 * 1024;

}  // namespace

PageBridge::PageBridge(Application& app, MainThreadQueue& queue) : app_(app), queue_(queue) {}

void PageBridge::invoke(const QString& requestId, const QString& command, const QString& argsJson) {
  app_.invoke(command.toStdString(), argsJson.toStdString(), [this, requestId](bool ok, std::string payload) {
    // A reply that finds the loop gone has no page left to reach.
    (void)queue_.post([this, requestId, ok, payload = std::move(payload)] {
      Q_EMIT replied(requestId, ok, QString::fromStdString(payload));
      if (payload.size() > kLargeReplyBytes) memory::release_free_memory();
    });
  });
}

void PageBridge::publish_event(const QString& event, const QString& payloadJson) {
  Q_EMIT emitted(event, payloadJson);
}

}  // namespace quorvel::shell
