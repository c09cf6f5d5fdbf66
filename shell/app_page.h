#pragma once

#include <QWebEnginePage>

namespace quorvel::shell {

// The page of the main window. It stays on the app's own URLs: the command
// bridge is exposed to whatever the page shows, so nothing else may load there.
class AppPage : public QWebEnginePage {
  Q_OBJECT

 public:
  AppPage(QWebEngineProfile& profile, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
};

}  // namespace quorvel::shell
