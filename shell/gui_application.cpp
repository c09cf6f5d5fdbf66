/*
 * Lets a quit request stop the event loop directly and, on macOS, passes application activations
 * to the reopen handler if one is set.
 */
#include "gui_application.h"

#include <QEvent>

namespace quorvel::shell {

GuiApplication::GuiApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setQuitOnLastWindowClosed(false);
}

bool GuiApplication::event(QEvent* event) {
  if (event->type() == QEvent::Quit) {
    exit(0);
    return true;
  }
#ifdef __APPLE__
  if (event->type() == QEvent::ApplicationActivate && reopen_) reopen_();
#endif
  return QApplication::event(event);
}

}  // namespace quorvel::shell
