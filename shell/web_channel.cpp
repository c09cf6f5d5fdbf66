#include "web_channel.h"

#include <QFile>
#include <QString>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace quorvel::shell {
namespace {

constexpr char kChannelClient[] = ":/qtwebchannel/qwebchannel.js";

}  // namespace

Status install_web_channel(QWebEnginePage& page, QObject& backend) {
  QFile client(QString::fromLatin1(kChannelClient));
  if (!client.open(QIODevice::ReadOnly)) return make_error("web channel client is missing from Qt's resources");

  QWebEngineScript script;
  script.setName(QStringLiteral("qwebchannel"));
  script.setSourceCode(QString::fromUtf8(client.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The client and the channel must share the main world, where the page's own scripts run.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page.scripts().insert(script);

  // The page owns the channel as its parent; `backend` is only registered and stays the caller's.
  auto* channel = new QWebChannel(&page);
  channel->registerObject(QStringLiteral("backend"), &backend);
  page.setWebChannel(channel, QWebEngineScript::MainWorld);
  return {};
}

void reattach_web_channel(QWebEnginePage& page) {
  if (auto* channel = page.findChild<QWebChannel*>(QString(), Qt::FindDirectChildrenOnly)) {
    page.setWebChannel(channel, QWebEngineScript::MainWorld);
  }
}

}  // namespace quorvel::shell
