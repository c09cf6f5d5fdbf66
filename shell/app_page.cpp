/*
 * Refuses page navigation to any URL that is not the app's own.
 */
#include "app_page.h"

#include "app_scheme.h"
#include "util/log.h"

namespace quorvel::shell {

AppPage::AppPage(QWebEngineProfile& profile, QObject* parent) : QWebEnginePage(&profile, parent) {}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  if (is_app_url(url)) return true;
  // Just the scheme is logged, keeping the rest of the URL out.
  log::get("shell")->warn("blocked navigation away from the app: {}", url.scheme().toStdString());
  return false;
}

}  // namespace quorvel::shell
