/*
 * Filters the panel's navigations by URL scheme, refusing whatever is neither https nor about, in
 * subframes as well as the main frame.
 */
#include "panel_page.h"

#include "util/log.h"

namespace quorvel::shell {

PanelPage::PanelPage(QWebEngineProfile& profile) : QWebEnginePage(&profile) {}

bool PanelPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("https") || scheme == QLatin1String("about")) return true;
  log::get("service::panel")->warn("open_panel: blocked non-HTTPS navigation");
  return false;
}

}  // namespace quorvel::shell
