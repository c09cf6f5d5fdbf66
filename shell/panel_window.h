#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "context/shell.h"

namespace quorvel::shell {

// The service's web panel: https pages only, signed in with the session's
// cookies in a profile of its own. Deletes itself when closed.
class PanelWindow : public QWebEngineView {
  Q_OBJECT
 public:
  static PanelWindow* open(const std::vector<WebCookie>& cookies);

  // Fails with the reason when the address does not parse.
  Status navigate(const std::string& url);

 private:
  PanelWindow();

  std::unique_ptr<QWebEngineProfile> profile_;
};

}  // namespace quorvel::shell
