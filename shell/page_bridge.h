#pragma once

#include <QObject>
#include <QString>

namespace quorvel {
class Application;
}

namespace quorvel::shell {

class MainThreadQueue;

// The one object the page sees over the web channel, as "backend". Commands
// go in through invoke(); their replies and every back-end event come back
// as signals, always emitted on the GUI thread.
class PageBridge : public QObject {
  Q_OBJECT

 public:
  PageBridge(Application& app, MainThreadQueue& queue);

  Q_INVOKABLE void invoke(const QString& requestId, const QString& command, const QString& argsJson);

  // GUI thread.
  void publish_event(const QString& event, const QString& payloadJson);

 Q_SIGNALS:
  void replied(const QString& requestId, bool ok, const QString& payloadJson);
  void emitted(const QString& event, const QString& payloadJson);

 private:
  Application& app_;
  MainThreadQueue& queue_;
};

}  // namespace quorvel::shell
