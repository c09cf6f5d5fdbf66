/*
 * Builds a web view on a profile of its own, copies the given cookies into it and shows the window
 * blank; the caller loads the real address afterwards.
 */
#include "panel_window.h"

#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>

#include "util/user_agent.h"

namespace quorvel::shell {

// A profile built without a storage name is off the record, so its cookies are kept in memory, not
// on disk.
PanelWindow::PanelWindow()
    : profile_(std::make_unique<QWebEngineProfile>()), page_(std::make_unique<PanelPage>(*profile_)) {
  profile_->setHttpUserAgent(QString::fromStdString(user_agent()));
  setPage(page_.get());
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Quorvel"));
  resize(1024, 720);
  setMinimumSize(800, 600);
}

PanelWindow* PanelWindow::open(const std::vector<WebCookie>& cookies) {
  auto* window = new PanelWindow();
  window->load(QUrl(QStringLiteral("about:blank")));
  QWebEngineCookieStore* store = window->profile_->cookieStore();
  for (const WebCookie& cookie : cookies) {
    // No expiry date is set, so each one is a session cookie.
    QNetworkCookie web(QByteArray::fromStdString(cookie.name), QByteArray::fromStdString(cookie.value));
    web.setDomain(QString::fromStdString(cookie.domain));
    web.setPath(QString::fromStdString(cookie.path));
    web.setSecure(cookie.secure);
    web.setHttpOnly(cookie.http_only);
    store->setCookie(web);
  }
  window->show();
  return window;
}

}  // namespace quorvel::shell
