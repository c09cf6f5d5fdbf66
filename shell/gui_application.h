#pragma once

#include <functional>

#include <QApplication>

namespace quorvel::shell {

// The desktop's quit request (e.g. the Dock's Quit, logging out) ends the
// program directly: Qt's default would first close every window, which the
// main window refuses, so the quit would never happen. On macOS, activating
// the application (its Dock icon, Finder) is the reopen request.
class GuiApplication : public QApplication {
  Q_OBJECT

 public:
  GuiApplication(int& argc, char** argv);

  void on_reopen(std::function<void()> handler) { reopen_ = std::move(handler); }

 protected:
  bool event(QEvent* event) override;

 private:
  std::function<void()> reopen_;
};

}  // namespace quorvel::shell
