#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "app_scheme.h"
#include "gui_application.h"

namespace {

void default_env(const char* name, const QByteArray& value) {
  if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}

}  // namespace

// The windows are real: one application object and one web engine serve
// every case, as in the program.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test machines have no display and no GPU, and containers run as root,
  // where the engine's sandbox cannot start.
  default_env("QT_QPA_PLATFORM", "offscreen");
  default_env("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  default_env("QTWEBENGINE_DISABLE_SANDBOX", "1");
  quorvel::shell::register_app_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  quorvel::shell::GuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
