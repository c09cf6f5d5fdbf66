#pragma once

#include <memory>
#include <vector>

#include <QWebEngineProfile>
#include <QWebEngineView>

#include "context/shell.h"
#include "panel_page.h"

namespace quorvel::shell {

// The service's web panel, signed in with the session's cookies in a profile
// of its own. Deletes itself when closed.
class PanelWindow : public QWebEngineView {
  Q_OBJECT

 public:
  // A shown window on about:blank whose profile holds `cookies`.
  static PanelWindow* open(const std::vector<WebCookie>& cookies);

 private:
  PanelWindow();

  // Members go in reverse order: the page must be gone before its profile.
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<PanelPage> page_;
};

}  // namespace quorvel::shell
