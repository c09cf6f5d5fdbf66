#include "panel_window.h"

#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>

#include "util/log.h"
#include "util/user_agent.h"

namespace quorvel::shell {
namespace {

// Only encrypted pages and blank ones: the panel carries the session's cookies.
class PanelPage : public QWebEnginePage {
 public:
  PanelPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("about")) return true;
    log::get("service::panel")->warn("open_panel: blocked non-HTTPS navigation");
    return false;
  }
};

}  // namespace

PanelWindow::PanelWindow() : profile_(std::make_unique<QWebEngineProfile>()) {
  profile_->setHttpUserAgent(QString::fromStdString(user_agent()));
  setPage(new PanelPage(profile_.get(), this));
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

Status PanelWindow::navigate(const std::string& url) {
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  if (!target.isValid()) return make_error("navigate: " + target.errorString().toStdString());
  load(target);
  return {};
}

}  // namespace quorvel::shell
