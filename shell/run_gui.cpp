/*
 * Runs the whole desktop program, from engine preparation to exit status. It settles the data
 * directory and claims the single instance before it builds the shell and the application on top
 * of it. Then it starts the shell, runs setup, shows the window and enters the event loop.
 * Failures along the way print one line and return 1; a relaunch starts its successor after the
 * loop has ended.
 */
#include "run_gui.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "app/application.h"
#include "app_scheme.h"
#include "engine_settings.h"
#include "gui_application.h"
#include "platform/data_dir.h"
#include "platform_start.h"
#include "qt_shell.h"
#include "single_instance.h"
#include "termination_signals.h"
#include "util/log.h"

namespace quorvel::shell {
namespace {

int fail_start(const std::string& text) {
  std::cerr << text << '\n';
  return 1;
}

void start_successor() {
  // Drops the program path, which startDetached() takes separately: {"quorvel", "--x"} becomes
  // {"--x"}.
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments)) {
    log::get("shell")->error("relaunch failed: could not start a new process");
  }
}

}  // namespace

int run_gui(int argc, char** argv) {
  // All three must precede the application object, as the web engine requires.
  std::optional<LeanEngineStart> lean_engine(std::in_place);
  register_app_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  begin_platform_start();
  GuiApplication gui(argc, argv);
  end_platform_start();
  // Ties the windows to the installed desktop entry, whose icon the desktop then shows.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(platform::kAppIdentifier));

  LaunchConfig launch = LaunchConfig::from_environment();
  auto data_dir = platform::resolve_data_dir(launch.data_dir, launch.home, launch.xdg_data_home);
  if (!data_dir) return fail_start("data directory: " + data_dir.error().text);

  SingleInstance instance(*data_dir);
  auto role = instance.claim();
  if (!role) return fail_start(role.error().text);
  // claim() has already told the running instance, so this launch ends as a success.
  if (*role == SingleInstance::Role::Secondary) return 0;

  // Declared before app, which holds a reference to it, so app is destroyed first.
  QtShell shell(*data_dir);
  lean_engine.reset();
  const std::vector<std::string> args(argv + 1, argv + argc);
  Application app(shell, parse_launch_options(args), std::move(launch));
  if (Status started = shell.start(app); !started) return fail_start(started.error().text);
  instance.on_activation([&app] { app.on_second_instance(); });
  // Only a window hidden to the tray comes back; switching to the app otherwise changes nothing.
  gui.on_reopen([&app] {
    if (app.main_window_hidden()) app.on_reopen();
  });

  // Setup comes before showing, because it may decide that the window starts hidden in the tray.
  if (Status ready = app.setup(); !ready) return fail_start(ready.error().text);
  shell.show_unless_hidden(app.main_window_hidden());

  TerminationSignals termination([&shell] { shell.request_exit(); });
  QObject::connect(&gui, &QCoreApplication::aboutToQuit, [&shell, &app] {
    // The queue closes before on_exit(), so the back end winds down without handing work to a loop
    // that is ending.
    shell.stop();
    app.on_exit();
  });
  const int status = gui.exec();

  if (shell.relaunch_requested()) {
    // The name must be free before the successor claims it; otherwise the new process could take
    // itself for a secondary and exit.
    instance.release();
    start_successor();
  }
  return status;
}

}  // namespace quorvel::shell
