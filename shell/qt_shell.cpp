/*
 * Carries the back end's requests to the Qt widgets, and tray, close and page events back to the
 * application. Window changes by label, tray drawing and page events go through queue_: call()
 * hands the job's Status back to the caller, while post() is used where its result is dropped or
 * simply passed on. start() wires the bridge, close handler and tray before it loads the page,
 * show_unless_hidden() follows once setup is known, and stop() closes the queue at the end. The
 * atomics panel_open_ and relaunch_requested_ can be read without a trip through the queue.
 */
#include "qt_shell.h"

#include <string>
#include <utility>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>
#include <QUrl>

#include "app/application.h"
#include "app_activation.h"
#include "app_scheme.h"
#include "page_lifecycle.h"
#include "platform/data_dir.h"
#include "session/panel.h"
#include "util/log.h"
#include "util/memory.h"
#include "web_channel.h"
#include "web_profile.h"

namespace quorvel::shell {
namespace {

// Needs the application object to exist, because applicationFilePath() depends on it; a QtShell is
// therefore built after it.
std::filesystem::path application_resource_dir() {
  return platform::resource_dir(QCoreApplication::applicationFilePath().toStdString());
}

// Every size drawn; without any, windows show the desktop's default.
QIcon application_icon(const std::filesystem::path& dir) {
  const QDir folder(QString::fromStdString(dir.string()));
  QIcon icon;
  for (const QString& file : folder.entryList({QStringLiteral("quorvel-*.png")}, QDir::Files)) {
    icon.addFile(folder.filePath(file));
  }
  return icon;
}

// The length is passed along because a string_view need not end in a null character.
QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Raising changes the stacking order and activating asks for keyboard focus; neither one shows a
// hidden window.
void raise_and_focus(QWidget& window) {
  window.raise();
  window.activateWindow();
}

}  // namespace

// Members are initialised in the header's order, so resource_dir_ is ready when the profile is
// made from it, and the profile is ready for the window. bridge_ and tray_ stay null until
// start().
QtShell::QtShell(const std::filesystem::path& data_dir)
    : resource_dir_(application_resource_dir()),
      tray_available_(QSystemTrayIcon::isSystemTrayAvailable()),
      profile_(make_app_profile(data_dir / "webview", resource_dir_ / "ui")),
      window_(std::make_unique<MainWindow>(*profile_)) {
  QApplication::setWindowIcon(application_icon(resource_dir_ / "icons" / "app"));
}

// An open panel would otherwise live on past the web engine's shutdown.
QtShell::~QtShell() { delete panel_.data(); }

Status QtShell::start(Application& app) {
  bridge_ = std::make_unique<PageBridge>(app, queue_);
  // The channel goes in before load() below, so the front end starts with it in place. A failure
  // here ends the start before a tray is made or a page loaded.
  if (Status installed = install_web_channel(window_->page(), *bridge_); !installed) return installed;
  // This handler and the tray's callbacks keep a reference to app, so they may run only while it
  // lives.
  window_->set_close_handler([&app] { return app.on_close_requested(kMainWindow); });
  if (tray_available_) {
    auto tray = Tray::create(resource_dir_ / "icons" / "tray",
                             {.item = [&app](std::string_view id) { app.on_tray_item(id); },
                              .node = [&app](const std::string& name) { app.on_tray_node(name); },
                              .speed_test = [&app] { app.on_tray_speed_test(); }});
    // A desktop without a tray is accepted with a warning, but a tray that cannot be created fails
    // the whole start.
    if (!tray) return tray.error();
    tray_ = std::move(tray).value();
  } else {
    log::get("shell")->warn("no system tray available; closing the window minimises it");
  }
  window_->page().load(app_entry_url());
  return {};
}

void QtShell::render_tray(const TrayModel& model) {
  if (!tray_available_) return;
  // A model with the loop gone has no tray left to draw on.
  (void)queue_.post([this, model] {
    // The job owns a copy of the model, since the caller's may be gone by now. tray_ is tested
    // here, on the GUI thread, because it is null until start() has made it.
    if (tray_) tray_->render(model);
  });
}

void QtShell::show_unless_hidden(bool hidden_to_tray) {
  if (!hidden_to_tray) window_->show();
  // Owned by the page. Made once the window is shown or known to stay hidden,
  // so a slow start does not count as time hidden.
  new PageLifecycle(window_->page(), release_delay_from_environment(), [this] {
    reattach_web_channel(window_->page());
    // The engine's side of the page went with the renderer.
    memory::release_free_memory();
  });
}

void QtShell::stop() { queue_.close(); }

// Answers from any thread: the main label is constant, and the panel is judged by the atomic
// because the QPointer belongs to the GUI thread. A hidden panel still counts, as the flag falls
// when the panel is destroyed.
bool QtShell::has_window(std::string_view label) {
  return label == kMainWindow || (label == kPanelWindow && panel_open_.load());
}

Status QtShell::on_window(std::string_view label, std::function<void(QWidget&)> change) {
  const std::string name(label);
  // An unknown label fails here without a trip to the GUI thread. The job tests again, since the
  // user may close the panel between the two checks.
  if (!has_window(label)) return make_error("window '" + name + "' was not found");
  return queue_.call([this, name, change = std::move(change)]() -> Status {
    QWidget* target = name == kMainWindow ? static_cast<QWidget*>(window_.get()) : panel_.data();
    if (target == nullptr) return make_error("window '" + name + "' was not found");
    change(*target);
    return {};
  });
}

Status QtShell::open_panel_window(const std::string& url, const std::vector<WebCookie>& cookies) {
  // Strict parsing rejects a malformed address instead of repairing it, and does so before any
  // window is made.
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  if (!address.isValid()) return make_error("navigate: " + address.errorString().toStdString());
  return queue_.call([this, address, cookies]() -> Status {
    // Callers on two workers may both have found no panel before either built one.
    if (panel_) {
      // A panel that already exists is brought forward as it is; address and cookies are used only
      // when a new one is built.
      panel_->show();
      raise_and_focus(*panel_);
      return {};
    }
    panel_ = PanelWindow::open(cookies);
    panel_open_.store(true);
    // The destructor of QtShell deletes the panel in its body, while panel_open_ still exists for
    // this handler to write.
    QObject::connect(panel_.data(), &QObject::destroyed, [this] { panel_open_.store(false); });
    panel_->load(address);
    return {};
  });
}

Status QtShell::close_window(std::string_view label) {
  if (label == kMainWindow) return make_error("window 'main' is hidden, never closed");
  // A panel that is not open already has the wanted state, so closing it succeeds.
  if (!has_window(label)) return {};
  return on_window(label, [](QWidget& window) { window.close(); });
}

Status QtShell::show_window(std::string_view label) {
  return on_window(label, [](QWidget& window) { window.show(); });
}

Status QtShell::hide_window(std::string_view label) {
  return on_window(label, [](QWidget& window) { window.hide(); });
}

Status QtShell::set_minimized(std::string_view label, bool minimized) {
  return on_window(label, [minimized](QWidget& window) {
    if (minimized) {
      window.showMinimized();
    } else {
      // Clears the minimised bit alone: a window both minimised (1) and maximised (2) has state 3
      // and goes to 2, so it comes back maximised.
      window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    }
  });
}

Status QtShell::focus_window(std::string_view label) {
  return on_window(label, raise_and_focus);
}

Status QtShell::set_dock_visible(bool visible) {
  return queue_.call([visible] { return set_dock_icon_visible(visible); });
}

void QtShell::activate_app() { activate_application(*window_); }

Status QtShell::post_to_main(std::function<void()> job) { return queue_.post(std::move(job)); }

bool QtShell::is_main_thread() const { return queue_.on_main_thread(); }

void QtShell::emit_to_page(std::string_view event, std::string_view payload_json) {
  // An event with the loop gone has no page left to reach.
  (void)queue_.post([this, event = to_qstring(event), payload = to_qstring(payload_json)] {
    if (bridge_) bridge_->publish_event(event, payload);
  });
}

Status QtShell::open_url(const std::string& url) {
  return queue_.call([url]() -> Status {
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url)))) {
      return make_error("no application could open " + url);
    }
    return {};
  });
}

void QtShell::relaunch() {
  // Set before the exit is requested, so run_gui() finds it once the event loop has returned.
  relaunch_requested_.store(true);
  request_exit();
}

void QtShell::request_exit() {
  // exit() rather than quit(): quit() first asks each window to close, and
  // the main window refuses.
  (void)queue_.post([] { QCoreApplication::exit(0); });
}

}  // namespace quorvel::shell
