#pragma once

#include <QObject>
#include <QWebEnginePage>

#include "util/result.h"

namespace quorvel::shell {

// Publishes `backend` to the page's scripts over a web channel, and injects
// Qt's channel client so the page can reach it from its first script on.
Status install_web_channel(QWebEnginePage& page, QObject& backend);

// Gives a page rebuilt after its renderer was released the channel of
// install_web_channel back: the engine drops it with the renderer.
void reattach_web_channel(QWebEnginePage& page);

}  // namespace quorvel::shell
