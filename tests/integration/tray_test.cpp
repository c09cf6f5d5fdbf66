/*
 * Clicks through the tray menu of a running app and checks the tray models that its shell records.
 * Each test starts a fresh app against a demo service, usually signs in so that a core runs, and
 * then connects or clicks. Most effects come from background tasks or timers, so tests poll the
 * newest model until it fits or a limit passes. Effects that must be visible before a click
 * returns are checked against the models rendered during that click. The core uses fixed local
 * ports, so only one may run at a time and each test waits for its own to go.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "context/app_state.h"
#include "session/proxy_mode.h"
#include "support/demo_service.h"
#include "support/eventually.h"
#include "support/local_server.h"
#include "support/scoped_env.h"
#include "support/test_app.h"
#include "util/net.h"
#include "util/subprocess.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using nlohmann::json;
using testing::DemoService;
using testing::eventually;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestApp;

const std::filesystem::path kResources = std::filesystem::path(QUORVEL_BIN_DIR) / "resources";
// The text while connected without traffic. It differs from an empty text, which means that no
// rates are shown at all.
constexpr const char* kIdleRates = "↑0 B/s\n↓0 B/s";

// The check holds a value when the connection fails, so an empty result means that something
// listens on port 4788. It cannot tell whose process that is.
bool core_running() { return !net::tcp_connect_check("127.0.0.1", 4788, 1s).has_value(); }

// The back end after discovery against the demo service, with the stand-in
// core and a node-list timer short enough to watch.
class Tray : public ::testing::Test {
 protected:
  // A core that already runs would answer in place of the test's own, so this is ruled out before
  // the app is built. A failed assertion here skips the test body, while TearDown still runs.
  void SetUp() override {
    ASSERT_FALSE(core_running()) << "a core from elsewhere holds the fixed ports";
    app_ = std::make_unique<TestApp>(std::make_shared<TempDir>(), LaunchOptions{}, "none", kResources,
                                     [](LaunchConfig& launch) { launch.tray_node_refresh = 500ms; });
    const Status ready = app_->setup();
    ASSERT_TRUE(ready.ok()) << ready.error().text;
    ASSERT_TRUE(t().invoke("init_app").ok);
    ASSERT_TRUE(t().invoke("discover_and_bootstrap").ok);
  }

  void TearDown() override {
    // The app goes first, and its core then has up to five seconds to free the port. Without the
    // wait the next SetUp could find it still taken.
    app_.reset();
    EXPECT_TRUE(eventually([] { return !core_running(); }, 5s)) << "no core is left behind";
  }

  TestApp& t() { return *app_; }

  // The account's subscription and a running core; the tray lists its nodes.
  void sign_in() {
    // A failed assertion in this helper ends only the helper; the test that called it goes on.
    const auto signed_in = t().invoke("login", {{"username", "demo@quorvel.test"}, {"password", "quorvel-demo"}});
    ASSERT_TRUE(signed_in.ok) << signed_in.value;
    // Tests read the node list right after signing in, so this waits until it is both enabled and
    // filled.
    ASSERT_TRUE(shows([](const TrayModel& m) { return m.nodes_enabled && !m.nodes->empty(); }));
  }

  // The newest model, or a default one if nothing has been rendered yet.
  TrayModel tray() {
    const auto models = t().shell().tray_models();
    return models.empty() ? TrayModel{} : models.back();
  }

  // Looks at the newest model at each poll, so a state that comes and goes between two polls can
  // be missed. Use click_shows for those.
  bool shows(const std::function<bool(const TrayModel&)>& wanted, std::chrono::milliseconds limit = 15s) {
    return eventually([&] { return wanted(tray()); }, limit);
  }

  // Collects the errors since the app started, and nothing clears them, so a second failure in a
  // test adds to the first. Each payload is a JSON string and has to be parsed to lose its quotes.
  std::vector<std::string> errors() {
    std::vector<std::string> texts;
    for (const auto& [name, payload] : t().shell().page_events()) {
      if (name == "proxy-mode-error") texts.push_back(json::parse(payload));
    }
    return texts;
  }

  // Whether `click` itself, before any task it starts, showed a model `wanted` accepts:
  // events in flight may show another one right after.
  bool click_shows(const std::function<void()>& click, const std::function<bool(const TrayModel&)>& wanted) {
    // The count must be taken before the click, so that only models rendered from then on are
    // searched.
    const auto before = t().shell().tray_renders();
    click();
    const auto models = t().shell().tray_models_since(before);
    return std::any_of(models.begin(), models.end(), wanted);
  }

  // The name of the first checked node, or an empty string when none is checked.
  std::string checked_node() {
    for (const auto& node : *tray().nodes) {
      if (node.checked) return node.name;
    }
    return {};
  }

  // The menu item flips the state, so this must be called only while disconnected; otherwise it
  // would disconnect.
  void connect() {
    t().app().on_tray_item(tray_item::kToggleProxy);
    ASSERT_TRUE(shows([](const TrayModel& m) { return m.connected; }));
  }

  // Declared before the app, so it is destroyed after it and the app has its service to the end.
  DemoService service_;
  std::unique_ptr<TestApp> app_;
};

// Checks the flag and the label together, since a disconnected tray must also offer to connect.
bool grey_and_off(const TrayModel& m) { return !m.connected && m.toggle_label == "连接（开启系统代理）"; }

TEST_F(Tray, StartsGreyWithTheStoredModeAndAListThatWaitsForTheCore) {
  // Takes the first model rendered, not the newest, because the bootstrap in SetUp may already
  // have changed the tray.
  const auto first = t().shell().tray_models().front();
  EXPECT_TRUE(grey_and_off(first));
  EXPECT_TRUE(first.smart_checked);
  EXPECT_FALSE(first.global_checked);
  EXPECT_EQ(first.speed_test_label, "⚡ 延迟测速");
  EXPECT_TRUE(first.rates.empty());
  EXPECT_TRUE(shows([](const TrayModel& m) { return !m.nodes_enabled; })) << "no core is running yet";
}

TEST_F(Tray, TheToggleWhileSignedOutFailsAndStaysGrey) {
  t().app().on_tray_item(tray_item::kToggleProxy);
  // The click returns before the failure is known, so the error event has to be awaited.
  ASSERT_TRUE(eventually([&] { return !errors().empty(); }));
  EXPECT_THAT(errors(), ElementsAre("please sign in before connecting"));
  EXPECT_TRUE(grey_and_off(tray()));
}

TEST_F(Tray, IconAndToggleFollowConnectDisconnectAndAKilledCore) {
  sign_in();
  connect();
  EXPECT_EQ(tray().toggle_label, "断开连接（关闭系统代理）");
  t().app().on_tray_item(tray_item::kToggleProxy);
  ASSERT_TRUE(shows(grey_and_off));
  EXPECT_FALSE(t().app().state().resume_after_login.get());

  connect();
  // Ends every process of exactly this name that the user may signal, not just the test's own
  // core.
  ASSERT_TRUE(subprocess::run("pkill", {"-KILL", "-x", "mihomo"}).ok());
  // Unlike a plain disconnect, the loss of the core must also disable the node list.
  EXPECT_TRUE(shows([](const TrayModel& m) { return grey_and_off(m) && !m.nodes_enabled; }));
}

TEST_F(Tray, TheWatchdogsTakedownTurnsTheIconGrey) {
  // Long enough for the start to finish on a loaded machine.
  ScopedEnv hang{"STANDIN_HANG_AFTER_MS", "5000"};
  sign_in();
  connect();
  // The limit covers the five seconds before the hang as well as the time needed to notice it and
  // take the core down.
  EXPECT_TRUE(shows([](const TrayModel& m) { return grey_and_off(m) && !m.nodes_enabled; }, 30s));
}

// The check moves during the click, and the change is applied afterwards. On success the stored
// mode follows; on failure the check returns and the stored mode stays Global.
TEST_F(Tray, AModeClickMovesTheCheckAtOnceAndBackWhenItFails) {
  sign_in();
  EXPECT_TRUE(click_shows([&] { t().app().on_tray_item(tray_item::kModeGlobal); },
                          [](const TrayModel& m) { return m.global_checked && !m.smart_checked; }))
      << "before the change is applied";
  ASSERT_TRUE(eventually([&] { return proxy_mode::persisted_mode(t().context()) == proxy_mode::ProxyMode::Global; }));

  // Without a core the change cannot be applied.
  ASSERT_TRUE(t().invoke("stop_clash").ok);
  EXPECT_TRUE(click_shows([&] { t().app().on_tray_item(tray_item::kModeSmart); },
                          [](const TrayModel& m) { return m.smart_checked; }));
  ASSERT_TRUE(eventually([&] { return !errors().empty(); }));
  EXPECT_TRUE(shows([](const TrayModel& m) { return m.global_checked && !m.smart_checked; }));
  EXPECT_EQ(proxy_mode::persisted_mode(t().context()), proxy_mode::ProxyMode::Global);

  t().app().on_tray_item(tray_item::kModeAdvanced);
  t().app().on_tray_item("unknown");
  // Nothing is expected to happen, so there is no event to wait for. The pause gives a wrongly
  // started task time to report; the one error counted is from the failed Smart click.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(errors().size(), 1u) << "other identifiers are ignored";
}

// Switches off one condition at a time: advanced mode disables the list while the core runs, and
// stopping the core disables it in smart mode. Each is undone before the next step, so the cause
// stays clear.
TEST_F(Tray, TheNodeListIsUsableOnlyWithAReadyCoreOutsideAdvancedMode) {
  sign_in();
  ASSERT_TRUE(t().invoke("set_proxy_mode", {{"mode", "advanced"}}).ok);
  EXPECT_TRUE(shows([](const TrayModel& m) { return !m.nodes_enabled && !m.smart_checked && !m.global_checked; }));
  ASSERT_TRUE(t().invoke("set_proxy_mode", {{"mode", "smart"}}).ok);
  EXPECT_TRUE(shows([](const TrayModel& m) { return m.nodes_enabled && m.smart_checked; }));
  ASSERT_TRUE(t().invoke("stop_clash").ok);
  EXPECT_TRUE(shows([](const TrayModel& m) { return !m.nodes_enabled; }));
  ASSERT_TRUE(t().invoke("start_clash").ok);
  EXPECT_TRUE(shows([](const TrayModel& m) { return m.nodes_enabled; }));
}

TEST_F(Tray, ANodeClickMakesItTheHomeNodeAndAVanishedOneIsRefused) {
  sign_in();
  const auto nodes = *tray().nodes;
  ASSERT_GE(nodes.size(), 2u);
  const std::string wanted = nodes[1].name;
  EXPECT_TRUE(click_shows([&] { t().app().on_tray_node(wanted); },
                          [&](const TrayModel& m) {
                            return std::any_of(m.nodes->begin(), m.nodes->end(),
                                               [&](const TrayNode& n) { return n.checked && n.name == wanted; });
                          }))
      << "the check moves before the core switched";
  // Asks the back end for its selection, as the check in the tray moves before the switch has
  // happened.
  ASSERT_TRUE(eventually([&] { return t().invoke("get_proxy_selection").value["selected"] == wanted; }));

  // A name that is not in the list stands for a node removed since the menu was drawn. The refusal
  // must leave the check on the node chosen before.
  t().app().on_tray_node("removed by the last update");
  ASSERT_TRUE(eventually([&] { return !errors().empty(); }));
  EXPECT_THAT(errors(), ElementsAre("select a concrete node available in the current mode"));
  EXPECT_TRUE(shows([&](const TrayModel&) { return checked_node() == wanted; })) << "the list shows the core's choice";
}

TEST_F(Tray, TheSpeedTestFillsTheBadgesAndIgnoresClicksWhileItRuns) {
  sign_in();
  EXPECT_TRUE(click_shows([&] { t().app().on_tray_speed_test(); },
                          [](const TrayModel& m) { return m.speed_test_label == "⚡ 测速中…"; }));
  // Sent while the first run is still going; the count at the end shows that it had no effect.
  t().app().on_tray_speed_test();
  ASSERT_TRUE(shows([](const TrayModel& m) { return m.speed_test_label == "✓ 测速完成"; }, 40s));
  for (const auto& node : *tray().nodes) {
    EXPECT_FALSE(node.latency.empty()) << node.name;
    EXPECT_NE(node.badge, TrayBadge::None) << node.name;
  }
  EXPECT_TRUE(shows([](const TrayModel& m) { return m.speed_test_label == "⚡ 延迟测速"; }, 5s));
  std::size_t started = 0;
  std::string previous;
  for (const auto& model : t().shell().tray_models()) {
    // Counts changes into the running label, not models that carry it, since progress may be
    // rendered many times. The labels idle, running, running, done count as one start; a second
    // run would add another.
    started += model.speed_test_label == "⚡ 测速中…" && previous != model.speed_test_label;
    previous = model.speed_test_label;
  }
  EXPECT_EQ(started, 1u) << "the second click started nothing";
}

TEST_F(Tray, RatesFollowTheCoresTrafficAndClearWhenNotWanted) {
  sign_in();
  connect();
  ASSERT_TRUE(shows([](const TrayModel& m) { return m.rates == kIdleRates; }));

  // Traffic through the core's HTTP listener shows as a download rate.
  const std::string body(512 * 1024, 'x');
  // The handler keeps a reference to the body, which is declared first and so outlives the server.
  LocalServer site([&body](httplib::Server& s, LocalServer&) {
    s.Get("/file", [&body](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, "application/octet-stream");
    });
  });
  const auto downloading = [](const TrayModel& m) { return m.rates.starts_with("↑") && m.rates != kIdleRates; };
  // Requests the file again at every poll, because the traffic of a single download could be over
  // before a model shows it. The outcome of a request is ignored; only the shown rate counts.
  EXPECT_TRUE(eventually(
      [&] {
        httplib::Client through_core("127.0.0.1", site.port());
        through_core.set_proxy("127.0.0.1", 4780);
        (void)through_core.Get("/file");
        return downloading(tray());
      },
      15s));

  ASSERT_TRUE(t().invoke("set_traffic_display", {{"enabled", false}}).ok);
  // Read once without polling, since the text must be gone by the time the command returns.
  EXPECT_EQ(tray().rates, "") << "cleared before the command answers";
  // Gives a traffic stream that was left running time to bring the rates back.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(tray().rates, "");
  ASSERT_TRUE(t().invoke("set_traffic_display", {{"enabled", true}}).ok);
  ASSERT_TRUE(shows([](const TrayModel& m) { return !m.rates.empty(); }));

  ASSERT_TRUE(t().invoke("set_system_proxy", {{"enabled", false}}).ok);
  ASSERT_TRUE(shows([](const TrayModel& m) { return !m.connected && m.rates.empty(); }, 2s));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(tray().rates, "") << "the stream stopped with the connection";
}

// No tray click takes place, so only the timer, set to 500 ms in SetUp, can bring the new latency
// in. The limit of five seconds allows about ten rounds.
TEST_F(Tray, TheNodeListFollowsTheCoreOnItsTimer) {
  sign_in();
  const std::string node = tray().nodes->front().name;
  // A latency measured behind the tray's back, as the main window's test would.
  (void)t().invoke("test_delay", {{"name", node}});
  EXPECT_TRUE(shows([&](const TrayModel& m) { return !m.nodes->front().latency.empty(); }, 5s));
}

}  // namespace
}  // namespace quorvel
