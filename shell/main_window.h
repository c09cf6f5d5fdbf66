#pragma once

#include <functional>

#include <QWidget>

class QCloseEvent;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace quorvel::shell {

inline constexpr char kMainWindowTitle[] = "Quorvel";

// The main window: one web view showing the front end.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QWebEngineProfile& profile);

  QWebEnginePage& page();
  // `cancel_close` decides whether a close request only hides the window.
  void set_close_handler(std::function<bool()> cancel_close);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWebEngineView* view_;
  std::function<bool()> cancel_close_;
};

}  // namespace quorvel::shell
