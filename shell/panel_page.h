#pragma once

#include <QWebEnginePage>

namespace quorvel::shell {

// The panel's page: it carries the session's cookies, so it goes only to
// encrypted pages and blank ones.
class PanelPage : public QWebEnginePage {
  Q_OBJECT

 public:
  explicit PanelPage(QWebEngineProfile& profile);

  // Public so the filter can be asked without loading anything.
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
};

}  // namespace quorvel::shell
