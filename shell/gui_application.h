#pragma once

#include <QApplication>

namespace quorvel::shell {

// The desktop's quit request (e.g. the Dock's Quit, logging out) ends the
// program directly: Qt's default would first close every window, which the
// main window refuses, so the quit would never happen.
class GuiApplication : public QApplication {
  Q_OBJECT

 public:
  GuiApplication(int& argc, char** argv);

 protected:
  bool event(QEvent* event) override;
};

}  // namespace quorvel::shell
