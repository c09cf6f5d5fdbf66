/*
 * Drives a real QtShell and its panel windows from the GUI thread and checks addresses, cookies,
 * navigation filtering, closing and calls from other threads. The fixture collects Qt's warnings
 * while a case runs and fails the case if teardown finds one. Asynchronous results arrive only
 * while the GUI thread handles events, so the cases wait for them in pump_until instead of
 * sleeping. Teardown drops the shell, then any leftover window, then runs the pending events, and
 * only after that puts the old message handler back and looks at the collected texts.
 */
#include "panel_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qt_shell.h"
#include "session/panel.h"
#include "support/local_server.h"
#include "support/temp_dir.h"

namespace quorvel::shell {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Qt's warnings and errors, from any thread.
class QtMessages {
 public:
  // Static because qInstallMessageHandler takes a plain function pointer. Qt calls it on whichever
  // thread logs, hence the lock around the shared list.
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    // The offscreen display cannot stack windows, and without a GPU the web
    // engine may find no graphics backend; neither is the code's fault.
    if (text.startsWith(QLatin1String("This plugin does not support"))) return;
    // Both exceptions match by prefix, so whatever follows these words in the message does not
    // matter.
    if (text.startsWith(QLatin1String("No suitable graphics backend found"))) return;
    std::lock_guard lock(mutex_);
    texts_.push_back(text.toStdString());
  }
  // Reading also empties the list, so one case's messages cannot be charged to the next.
  static std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(texts_, {});
  }

 private:
  static inline std::mutex mutex_;
  static inline std::vector<std::string> texts_;
};

// Runs the GUI thread's pending events, deferred deletes included.
void run_pending_events() {
  // processEvents does not deliver deferred deletes when called outside an event loop, so an
  // object released with deleteLater would linger without the explicit send below. The null
  // receiver means objects of all kinds.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the GUI thread's events until `condition` holds or `limit` passes;
// whether it held.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Events run before the condition is looked at, and the condition before the deadline, so it
    // is tested at least once even with a limit of zero. A condition that comes true in the last
    // round still counts.
    run_pending_events();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Hidden top-level widgets are listed too, so a panel that was only hidden still counts as
// existing. The result is a copy, which lets teardown delete windows while walking it.
std::vector<PanelWindow*> panel_windows() {
  std::vector<PanelWindow*> found;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* panel = qobject_cast<PanelWindow*>(widget)) found.push_back(panel);
  }
  return found;
}

// Blank-page addresses stand in for the service's https pages, which cannot
// load offline; both kinds pass the panel's filter.
const std::string kFirstAddress = "about:blank#first";
const std::string kSecondAddress = "about:blank#second";

// A shell on a fresh data directory; any Qt warning fails the test.
class PanelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops whatever was logged after the previous case's check.
    QtMessages::take();
    previous_handler_ = qInstallMessageHandler(&QtMessages::handle);
  }

  void TearDown() override {
    // The shell goes first so that its own cleanup is exercised. Resetting an already empty
    // pointer does nothing, which matters to the case that destroys the shell itself.
    shell_.reset();
    for (PanelWindow* left : panel_windows()) delete left;
    run_pending_events();
    // Restored only after the events have run, so warnings raised while windows are torn down are
    // still collected.
    qInstallMessageHandler(previous_handler_);
    EXPECT_THAT(QtMessages::take(), IsEmpty());
  }

  // ASSERT macros need a void function, so the count is only an EXPECT here; at(0) then throws on
  // an empty list instead of reading past its end.
  PanelWindow& only_panel() {
    const auto panels = panel_windows();
    EXPECT_THAT(panels, SizeIs(1));
    return *panels.at(0);
  }

  // Opens the panel and waits until it shows `address`.
  void open_at(const std::string& address) {
    ASSERT_TRUE(shell_->open_panel_window(address, {}));
    ASSERT_THAT(panel_windows(), SizeIs(1));
    PanelWindow& panel = only_panel();
    // The address changes only once events run, so it cannot be compared right after the call.
    ASSERT_TRUE(pump_until([&] { return panel.url() == QUrl(QString::fromStdString(address)); }));
  }

  testing::TempDir data_dir_;
  // Declared after the data directory, so it is built once the directory exists and is destroyed
  // before it.
  std::unique_ptr<QtShell> shell_ = std::make_unique<QtShell>(data_dir_.path());

 private:
  QtMessageHandler previous_handler_ = nullptr;
};

// A plain copy of the cookie fields under test. The defaulted comparison covers all of them, so a
// wrong flag fails as surely as a wrong value.
struct StoredCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool secure;
  bool http_only;
  bool operator==(const StoredCookie&) const = default;
};

StoredCookie stored(const QNetworkCookie& cookie) {
  // A domain cookie reads back with a leading dot.
  QString domain = cookie.domain();
  // ".panel.example" becomes "panel.example", while a domain without the dot passes through
  // unchanged.
  if (domain.startsWith(QLatin1Char('.'))) domain.remove(0, 1);
  return {cookie.name().toStdString(), cookie.value().toStdString(), domain.toStdString(),
          cookie.path().toStdString(),   cookie.isSecure(),           cookie.isHttpOnly()};
}

TEST_F(PanelWindowTest, OpensOnTheAddressWithTheSessionCookiesOnTheServiceHost) {
  ASSERT_TRUE(shell_->open_panel_window(kFirstAddress, {{"sid", "s3cr3t", "panel.example", "/", true, true},
                                                        {"lang", "en", "panel.example", "/user", false, false}}));
  ASSERT_THAT(panel_windows(), SizeIs(1));
  PanelWindow& panel = only_panel();
  // The store reports each cookie once it holds it, which is never before
  // this thread returns to its event loop.
  std::vector<StoredCookie> cookies;
  QObject::connect(panel.page()->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded, &panel,
                   [&](const QNetworkCookie& cookie) { cookies.push_back(stored(cookie)); });
  const QUrl address(QString::fromStdString(kFirstAddress));
  // Waits for both cookies as well as the address, since the two arrive independently.
  ASSERT_TRUE(pump_until([&] { return cookies.size() == 2 && panel.url() == address; }));

  EXPECT_TRUE(shell_->has_window(kPanelWindow));
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.windowTitle(), QStringLiteral("Quorvel"));
  EXPECT_EQ(panel.size(), QSize(1024, 720));
  EXPECT_EQ(panel.minimumSize(), QSize(800, 600));
  // Arrival order is not fixed, so sorting by name puts "lang" before "sid" for the ordered match.
  std::sort(cookies.begin(), cookies.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  EXPECT_THAT(cookies, ElementsAre(StoredCookie{"lang", "en", "panel.example", "/user", false, false},
                                   StoredCookie{"sid", "s3cr3t", "panel.example", "/", true, true}));
}

TEST_F(PanelWindowTest, PageAllowsOnlyHttpsAndAboutAddresses) {
  open_at(kFirstAddress);
  auto* page = qobject_cast<PanelPage*>(only_panel().page());
  ASSERT_NE(page, nullptr);

  // The same host appears under https and http with opposite answers, which shows that the scheme
  // decides.
  const struct {
    const char* address;
    bool allowed;
  } cases[] = {
      {"https://panel.example/user", true}, {"about:blank", true},          {"http://panel.example/user", false},
      {"file:///etc/passwd", false},        {"javascript:alert(1)", false}, {"data:text/html,<p>x</p>", false},
  };
  for (const auto& [address, allowed] : cases) {
    // Frames inside the page are held to the same rule as the page itself.
    for (bool main_frame : {true, false}) {
      EXPECT_EQ(page->acceptNavigationRequest(QUrl(address), QWebEnginePage::NavigationTypeLinkClicked, main_frame),
                allowed)
          << address << (main_frame ? " in the main frame" : " in a frame");
    }
  }
}

TEST_F(PanelWindowTest, RefusedLoadNeverReachesTheServer) {
  // Atomic because the server's handler can run on a different thread from the one that reads the
  // count.
  std::atomic<int> requests = 0;
  LocalServer server([&](httplib::Server& routes, LocalServer&) {
    routes.Get("/", [&](const httplib::Request&, httplib::Response& response) {
      ++requests;
      response.set_content("<title>reached</title>", "text/html");
    });
  });
  open_at(kFirstAddress);
  PanelWindow& panel = only_panel();
  const QUrl address(QString::fromStdString(server.url("/")));
  std::optional<QWebEngineLoadingInfo::LoadStatus> outcome;
  QObject::connect(panel.page(), &QWebEnginePage::loadingChanged, &panel, [&](const QWebEngineLoadingInfo& info) {
    // The address check skips loads of other pages, and the started status is skipped because it
    // says nothing about how the load ended.
    if (info.url() == address && info.status() != QWebEngineLoadingInfo::LoadStartedStatus) outcome = info.status();
  });

  panel.load(address);
  ASSERT_TRUE(pump_until([&] { return outcome.has_value(); }));
  // Checks both sides: the engine did not report success, and the handler was not run.
  EXPECT_NE(*outcome, QWebEngineLoadingInfo::LoadSucceededStatus);
  EXPECT_EQ(requests.load(), 0);
}

TEST_F(PanelWindowTest, ClosesAndReopensCleanly) {
  open_at(kFirstAddress);
  only_panel().close();
  // Closing finishes through the event loop, so the window is awaited rather than expected to be
  // gone at once.
  ASSERT_TRUE(pump_until([&] { return panel_windows().empty(); }));
  EXPECT_FALSE(shell_->has_window(kPanelWindow));

  open_at(kSecondAddress);
  EXPECT_TRUE(shell_->has_window(kPanelWindow));
}

TEST_F(PanelWindowTest, ShellTakesAnOpenPanelWithIt) {
  open_at(kFirstAddress);
  // No events are run between the reset and the check, so the window must be gone by the time the
  // shell's destructor returns.
  shell_.reset();
  EXPECT_THAT(panel_windows(), IsEmpty());
}

TEST_F(PanelWindowTest, AddressThatDoesNotParseFailsBeforeAnyWindow) {
  // The space in the host is what makes the address invalid. The strict parse below confirms that
  // before the shell is asked.
  const std::string bad = "https://exa mple.com/user";
  const QUrl parsed(QString::fromStdString(bad), QUrl::StrictMode);
  ASSERT_FALSE(parsed.isValid());

  const Status opened = shell_->open_panel_window(bad, {});
  ASSERT_FALSE(opened);
  // The expected text is built from Qt's own error string, so the case does not depend on Qt's
  // wording.
  EXPECT_EQ(opened.error().text, "navigate: " + parsed.errorString().toStdString());
  EXPECT_THAT(panel_windows(), IsEmpty());
  EXPECT_FALSE(shell_->has_window(kPanelWindow));
}

TEST_F(PanelWindowTest, SecondCallBringsTheOpenPanelForwardWithoutNavigating) {
  open_at(kFirstAddress);
  // Hidden first, so that being visible afterwards can only come from the second call.
  only_panel().hide();

  ASSERT_TRUE(shell_->open_panel_window(kSecondAddress, {}));
  ASSERT_THAT(panel_windows(), SizeIs(1));
  EXPECT_TRUE(only_panel().isVisible());
  EXPECT_EQ(only_panel().url(), QUrl(QString::fromStdString(kFirstAddress)));
}

TEST_F(PanelWindowTest, OverlappingCallsFromWorkersBuildOneWindow) {
  std::atomic<int> finished = 0;
  // Both slots start as errors, so a worker that never stored a result cannot pass for a success.
  // Each worker writes its own slot.
  Status outcomes[2] = {make_error("not run"), make_error("not run")};
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) {
    workers.emplace_back([&, i] {
      outcomes[i] = shell_->open_panel_window(i == 0 ? kFirstAddress : kSecondAddress, {});
      ++finished;
    });
  }
  // The GUI thread keeps handling events while the workers are inside their calls; joining
  // straight away would leave it unable to serve them.
  const bool both_returned = pump_until([&] { return finished.load() == 2; });
  // On a timeout the shell is stopped before the joins, because joining a worker still stuck in
  // its call would hang the run.
  if (!both_returned) shell_->stop();
  for (auto& worker : workers) worker.join();

  // Asserted only after the joins: leaving the function with a joinable std::thread would end the
  // process.
  ASSERT_TRUE(both_returned);
  EXPECT_TRUE(outcomes[0]);
  EXPECT_TRUE(outcomes[1]);
  EXPECT_THAT(panel_windows(), SizeIs(1));
  EXPECT_TRUE(shell_->has_window(kPanelWindow));
}

}  // namespace
}  // namespace quorvel::shell
