#pragma once

#include <QObject>
#include <QWebEnginePage>

#include "util/result.h"

namespace quorvel::shell {

// Publishes `backend` to the page's scripts over a web channel, and injects
// Qt's channel client so the page can reach it from its first script on.
Status install_web_channel(QWebEnginePage& page, QObject& backend);

}  // namespace quorvel::shell
