/*
 * Takes over Qt's message handler while the application object is built. Ordinary messages are
 * copied into a list under a lock; a fatal one prints a reason picked from that list and ends the
 * process. After a successful start the previous handler returns and the list is replayed in
 * order.
 */
#include "platform_start.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <QtGlobal>
#include <QString>

namespace quorvel::shell {
namespace {

// QMessageLogContext cannot be copied; its fields point at Qt's static texts.
struct HeldMessage {
  QtMsgType type;
  const char* file;
  int line;
  const char* function;
  const char* category;
  QString text;
};

std::mutex held_mutex;
std::vector<HeldMessage> held;
QtMessageHandler previous_handler = nullptr;

// Matches by prefix: "qt.qpa.plugin" counts, "qt.widgets" does not, nor does a null category.
bool from_platform_plugin(const char* category) {
  return category != nullptr && std::string_view(category).starts_with("qt.qpa");
}

// The platform plugin's own complaint says what went wrong; Qt's closing text only that it did.
std::string failure_reason(const QString& fatal_text) {
  // hold() already has held_mutex when it calls this, so locking it here would deadlock. The
  // earliest plugin message wins.
  for (const HeldMessage& message : held) {
    if (from_platform_plugin(message.category)) return message.text.trimmed().toStdString();
  }
  return fatal_text.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
}

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  std::lock_guard lock(held_mutex);
  if (type == QtFatalMsg) {
    const std::string line = "quorvel: cannot start the window: " + failure_reason(text) +
                             " (quorvel --headless runs without a display)\n";
    std::fputs(line.c_str(), stderr);
    // Ends the process before Qt can abort after the fatal message, and runs no destructors or
    // exit handlers.
    std::_Exit(1);
  }
  held.push_back({type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

void begin_platform_start() { previous_handler = qInstallMessageHandler(hold); }

void end_platform_start() {
  // Restored before the replay, or qt_message_output() would feed each message back into hold().
  qInstallMessageHandler(previous_handler);
  std::vector<HeldMessage> messages;
  {
    std::lock_guard lock(held_mutex);
    messages.swap(held);
  }
  for (const HeldMessage& message : messages) {
    const QMessageLogContext context(message.file, message.line, message.function, message.category);
    qt_message_output(message.type, context, message.text);
  }
}

}  // namespace quorvel::shell
