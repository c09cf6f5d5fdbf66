/*
 * Drives starting, connecting, crashing, hanging and quitting through the back end's commands,
 * with a real child process as the core and a fake networksetup that keeps proxy settings in a
 * JSON file. Tests act through commands or disturb the core from outside, then look at the
 * answers, the events sent to the page and the fake's file. The STANDIN_ variables steer the core
 * and must be set before it starts, since a process receives its environment at launch. The ports
 * are fixed, so the fixture requires that no core answers on them before a test or after it.
 */
#include <chrono>
#include <csignal>
#include <functional>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "context/app_state.h"
#include "core/controller_client.h"
#include "session/auth.h"
#include "session/clash.h"
#include "session/watchdog.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/ports.h"
#include "support/scoped_env.h"
#include "support/test_app.h"
#include "util/files.h"
#include "util/net.h"
#include "util/subprocess.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using nlohmann::json;
using testing::eventually;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestApp;

// Passed to TestApp as its resources, which is how the application comes by a core to run.
const std::filesystem::path kResources = std::filesystem::path(QUORVEL_BIN_DIR) / "resources";
// Holds the fake networksetup; SetUp puts this folder on PATH.
const std::filesystem::path kFixtures = std::filesystem::path(QUORVEL_SOURCE_DIR) / "tests" / "fixtures";

// Keeps the order of page_events() and its repeats, so the result can be counted.
std::vector<std::string> event_names(TestApp& t) {
  std::vector<std::string> names;
  for (const auto& [name, payload] : t.shell().page_events()) names.push_back(name);
  return names;
}

// A payload may be a bare value such as true or a text, not just an object. One that is not JSON
// throws and fails the test.
std::vector<json> payloads(TestApp& t, const std::string& event) {
  std::vector<json> found;
  for (const auto& [name, payload] : t.shell().page_events()) {
    if (name == event) found.push_back(json::parse(payload));
  }
  return found;
}

// Whether anything answers on the core's controller port.
bool core_running() { return !net::tcp_connect_check("127.0.0.1", 4788, 1s).has_value(); }

// The back end with the bundled stand-in core and the fake networksetup.
class Supervisor : public ::testing::Test {
 protected:
  // The environment comes first, then the application, since the networksetup it runs is found
  // through PATH and told its state file by a variable.
  void SetUp() override {
    ASSERT_FALSE(core_running()) << "a core from elsewhere holds the fixed ports";
    // The fixtures folder goes in front, so networksetup resolves to the fake, while programs such
    // as pkill are still found in the rest.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (kFixtures.string() + ":" + path).c_str(), 1);
    saved_path_ = path;
    ::setenv("FAKE_NETWORKSETUP_STATE", (fake_os_.path() / "networksetup.json").c_str(), 1);
    app_ = std::make_unique<TestApp>(std::make_shared<TempDir>(), LaunchOptions{}, "networksetup", kResources);
    const Status ready = app_->setup();
    ASSERT_TRUE(ready.ok()) << ready.error().text;
    ASSERT_TRUE(app_->invoke("init_app").ok);
    // The start-up cleanup runs programs in the background; tests change the environment only after it.
    clash::initialize(app_->context());
  }

  void TearDown() override {
    // The application goes before PATH is restored, so a proxy call made while it shuts down still
    // reaches the fake.
    app_.reset();
    ::setenv("PATH", saved_path_.c_str(), 1);
    EXPECT_TRUE(eventually([] { return !core_running(); }, 5s)) << "no core is left behind";
  }

  // The fake networksetup's services and every call it took.
  json fake_state() { return json::parse(*files::read_file(fake_os_.path() / "networksetup.json")); }
  // Reads the file anew on each call. A result kept in a variable is a snapshot and does not
  // follow later changes.
  json fake_service(std::size_t index = 0) { return fake_state()["services"][index]; }

  TestApp& t() { return *app_; }

  // Connecting needs nodes to route through.
  void sign_in_with_nodes() {
    // The flag is set directly, without a login command, so these tests need no account service.
    t().install_config_with_nodes();
    t().app().auth().logged_in.set(true);
  }

  TempDir fake_os_;
  std::string saved_path_;
  std::unique_ptr<TestApp> app_;
};

// Covers one whole life of a core: start, a second start that changes nothing, and a requested
// stop that must not look like a crash.
TEST_F(Supervisor, StartsReportsReadyAndStopsQuietly) {
  const auto started = t().invoke("start_clash");
  ASSERT_TRUE(started.ok) << started.value;
  EXPECT_EQ(t().invoke("is_running").value, true);
  const auto statuses = payloads(t(), "mihomo-status");
  const auto starting = std::find_if(statuses.begin(), statuses.end(), [](const json& s) { return s["starting"] == true; });
  ASSERT_NE(starting, statuses.end());
  // The search begins at the first "starting" status, so a "ready" sent before it would not count.
  EXPECT_TRUE(std::find_if(starting, statuses.end(), [](const json& s) { return s["ready"] == true; }) != statuses.end());
  EXPECT_EQ(statuses.back()["ready"], true);
  EXPECT_EQ(payloads(t(), "mihomo-ready"), std::vector<json>{true});
  EXPECT_EQ(t().invoke("get_app_config").value["currentProfile"],
            (t().data_dir() / "clash-configs" / "config.yaml").string());
  EXPECT_FALSE(payloads(t(), "mihomo-log").empty()) << ::testing::PrintToString(event_names(t()));

  ASSERT_TRUE(t().invoke("start_clash").ok);
  EXPECT_EQ(payloads(t(), "mihomo-ready").size(), 1u) << "a healthy core is left alone";

  ASSERT_TRUE(t().invoke("stop_clash").ok);
  EXPECT_EQ(t().invoke("is_running").value, false);
  // An exit event would come from the background, so it gets 300 ms to show up before its absence
  // is checked.
  std::this_thread::sleep_for(300ms);
  const auto names = event_names(t());
  EXPECT_EQ(std::count(names.begin(), names.end(), "mihomo-exit"), 0);
  // The whole object is compared, so a stop must clear every one of these members, not just
  // "ready".
  EXPECT_EQ(t().invoke("get_app_config").value["core"],
            (json{{"conflicts", json::array()}, {"error", nullptr}, {"errorId", 0}, {"ready", false}, {"starting", false}}));
}

TEST_F(Supervisor, ACoreThatDiesDuringStartIsTriedThreeTimes) {
  // The core exits after 100 ms while its listeners wait 1000 ms, so none of the attempts can
  // become ready.
  ScopedEnv crash{"STANDIN_EXIT_AFTER_MS", "100"};
  // Listeners that open only after the crash keep a slow start from answering first.
  ScopedEnv late{"STANDIN_START_DELAY_MS", "1000"};
  const auto started = t().invoke("start_clash");
  ASSERT_FALSE(started.ok);
  const std::string text = started.value;
  EXPECT_THAT(text, StartsWith("mihomo failed to start after 3 attempts: "));
  EXPECT_THAT(text, HasSubstr("mihomo exited: code 2, signal none"));
  EXPECT_THAT(text, HasSubstr("Recent mihomo output:"));
  EXPECT_THAT(text, HasSubstr("\nConfiguration: " + (t().data_dir() / "clash-configs" / "config.yaml").string()));
  EXPECT_THAT(text, HasSubstr("\nData directory: " + t().data_dir().string()));
  const auto core = t().invoke("get_app_config").value["core"];
  // The page can read the same text later from the application's state, not just from the failed
  // command.
  EXPECT_EQ(core["error"], text);
  EXPECT_GT(core["errorId"].get<int>(), 0);
  int attempts = 0;
  // Each attempt announces itself with one status whose "starting" is true, so adding them up
  // gives the number of attempts.
  for (const auto& status : payloads(t(), "mihomo-status")) attempts += status["starting"].get<bool>() ? 1 : 0;
  EXPECT_EQ(attempts, 3);
}

TEST_F(Supervisor, AConfigurationWithoutSecretIsRefusedBeforeStart) {
  const auto config = t().data_dir() / "clash-configs" / "config.yaml";
  // Replaces the file after setup, so the start itself must notice the missing secret. The error
  // begins with that reason and not with "failed to start after 3 attempts", as no attempt was
  // made.
  ASSERT_TRUE(files::write_atomic(config, "port: 4780\nsocks-port: 4781\nexternal-controller: 127.0.0.1:4788\n").ok());
  const auto started = t().invoke("start_clash");
  ASSERT_FALSE(started.ok);
  EXPECT_THAT(started.value.get<std::string>(), StartsWith("config.yaml missing secret\nConfiguration: "));
}

TEST_F(Supervisor, ConnectPointsTheSystemProxyAtTheCoreAndDisconnectTakesItAway) {
  // Refused before anything is started; the next check confirms that no core was left running by
  // the refusal.
  EXPECT_EQ(t().invoke("set_system_proxy", {{"enabled", true}}).value, "please sign in before connecting");
  EXPECT_EQ(t().invoke("is_running").value, false) << "not started while signed out";

  sign_in_with_nodes();
  const auto connected = t().invoke("set_system_proxy", {{"enabled", true}});
  ASSERT_TRUE(connected.ok) << connected.value;
  const json service = fake_service();
  for (const char* kind : {"webproxy", "securewebproxy"}) {
    // Plain and secure web traffic share the core's HTTP port 4780; SOCKS has its own, 4781.
    EXPECT_EQ(service[kind], (json{{"enabled", true}, {"server", "127.0.0.1"}, {"port", 4780}})) << kind;
  }
  EXPECT_EQ(service["socksfirewallproxy"]["port"], 4781);
  EXPECT_EQ(service["socksfirewallproxy"]["enabled"], true);
  EXPECT_EQ(payloads(t(), "connection-changed").back(), true);
  EXPECT_EQ(t().invoke("get_app_config").value["systemProxy"], true);

  ASSERT_TRUE(t().invoke("set_system_proxy", {{"enabled", false}}).ok);
  for (const char* kind : {"webproxy", "securewebproxy", "socksfirewallproxy"}) {
    // Just the switch is checked, read afresh for each kind, because the earlier snapshot still
    // shows the connected state.
    EXPECT_EQ(fake_service()[kind]["enabled"], false) << kind;
  }
  EXPECT_EQ(payloads(t(), "connection-changed").back(), false);
  // Disconnecting on request must not leave a note to connect again after the next sign-in.
  EXPECT_FALSE(t().app().state().resume_after_login.get());
}

TEST_F(Supervisor, RestartReconnectsOnlyWhenItWasConnected) {
  sign_in_with_nodes();
  ASSERT_TRUE(t().invoke("start_clash").ok);
  ASSERT_TRUE(t().invoke("restart_clash").ok);
  EXPECT_EQ(t().invoke("is_running").value, true);
  // The user is signed in here but never connected, so the restart must bring back the core
  // without the proxy.
  EXPECT_EQ(fake_service()["webproxy"]["enabled"], false);

  ASSERT_TRUE(t().invoke("set_system_proxy", {{"enabled", true}}).ok);
  ASSERT_TRUE(t().invoke("restart_clash").ok);
  EXPECT_EQ(t().invoke("is_running").value, true);
  EXPECT_EQ(fake_service()["webproxy"]["enabled"], true);
  EXPECT_EQ(payloads(t(), "connection-changed").back(), true);
  // One from the start and one from each of the two restarts. Connecting found a healthy core and
  // added none.
  EXPECT_EQ(payloads(t(), "mihomo-ready").size(), 3u);
}

TEST_F(Supervisor, ACoreThatDiesWhileConnectedTakesTheProxyWithIt) {
  sign_in_with_nodes();
  ASSERT_TRUE(t().invoke("set_system_proxy", {{"enabled", true}}).ok);
  // SIGKILL cannot be caught, so the core gets no chance to clean up and the application has to
  // notice the death itself. -x matches the exact process name.
  ASSERT_TRUE(subprocess::run("pkill", {"-KILL", "-x", "mihomo"}).ok());
  ASSERT_TRUE(eventually([&] { return !payloads(t(), "mihomo-exit").empty(); }));
  // A process ended by a signal has no exit code, hence "none" beside signal 9.
  EXPECT_THAT(payloads(t(), "mihomo-exit").front().get<std::string>(), StartsWith("mihomo exited: code none, signal 9"));
  // Checked without waiting: the proxy must already be off when the exit event reaches the page.
  EXPECT_EQ(fake_service()["webproxy"]["enabled"], false);
  EXPECT_FALSE(t().app().state().system_proxy_enabled.get());
  EXPECT_EQ(t().invoke("is_running").value, false);
}

// A hung core is still a live process, so no exit is there to trigger the cleanup; the failed
// health checks must do it.
TEST_F(Supervisor, TheWatchdogTakesDownACoreThatStoppedAnswering) {
  // Long enough for the start to finish on a loaded machine.
  ScopedEnv hang{"STANDIN_HANG_AFTER_MS", "4000"};
  sign_in_with_nodes();
  ASSERT_TRUE(t().invoke("set_system_proxy", {{"enabled", true}}).ok);
  // The error is reported after the core is down, so wait for the error.
  json error;
  // The lambda stores each polled value in `error`, which is null until the watchdog reports. The
  // 25 seconds include the 4 before the core hangs.
  ASSERT_TRUE(eventually([&] { return (error = t().invoke("get_app_config").value["core"]["error"]).is_string(); }, 25s));
  EXPECT_FALSE(clash::is_running(t().app().state().core));
  EXPECT_THAT(error.get<std::string>(), StartsWith("mihomo stopped responding: "));
  EXPECT_EQ(fake_service()["webproxy"]["enabled"], false);
}

// Sets a health check against the exit cleanup: the check fails because the core is going away,
// and must then neither touch the proxy nor report an error.
TEST_F(Supervisor, AHealthCheckCutShortByTheExitLeavesTheCleanupToIt) {
  ScopedEnv hang{"STANDIN_HANG_AFTER_MS", "4000"};
  sign_in_with_nodes();
  ASSERT_TRUE(t().invoke("set_system_proxy", {{"enabled", true}}).ok);
  httplib::Client controller("127.0.0.1", 4788);
  // No seconds and 300,000 microseconds, so a probe of the hung core gives up after 0.3 s.
  controller.set_read_timeout(0, 300'000);
  // Get() gives an empty result on a time-out, so this waits until the core has really stopped
  // answering.
  ASSERT_TRUE(eventually([&] { return !controller.Get("/version"); }, 10s));
  // Every probe from now on waits out its time-out, so the exit comes while one is in flight.
  std::thread pass([&] { watchdog::health_pass(t().context()); });
  // Gives the thread time to get into its probe before the exit begins.
  std::this_thread::sleep_for(200ms);
  t().app().on_exit();
  // Counted after on_exit() has returned and before the pass is joined. A networksetup call the
  // pass still made would raise the number.
  const auto calls = fake_state()["calls"].size();
  pass.join();
  EXPECT_EQ(fake_state()["calls"].size(), calls) << "the proxy settings are left to the exit cleanup";
  const auto core = t().invoke("get_app_config").value["core"];
  EXPECT_TRUE(core["error"].is_null()) << core;
}

TEST_F(Supervisor, AHeldProxyIsPutBackAfterAChangeBehindTheAppsBack) {
  sign_in_with_nodes();
  ASSERT_TRUE(t().invoke("set_hold_proxy", {{"enabled", true}}).ok);
  ASSERT_TRUE(t().invoke("set_system_proxy", {{"enabled", true}}).ok);
  // Switches the proxy off with the system's own tool, as another program might, so the
  // application learns of it only by looking.
  ASSERT_TRUE(subprocess::run("networksetup", {"-setwebproxystate", fake_service()["name"], "off"}).ok());
  ASSERT_EQ(fake_service()["webproxy"]["enabled"], false);
  // Nothing is invoked in between; the application must restore the setting by itself within 12
  // seconds.
  EXPECT_TRUE(eventually([&] { return fake_service()["webproxy"]["enabled"] == true; }, 12s));
}

TEST_F(Supervisor, QuittingWhileConnectedReleasesTheProxyAndKillsTheCore) {
  sign_in_with_nodes();
  ASSERT_TRUE(t().invoke("set_system_proxy", {{"enabled", true}}).ok);
  // The proxy is checked as soon as this returns, so its release must be finished by then, while
  // the core's port gets up to 5 seconds to close.
  t().app().on_exit();
  EXPECT_EQ(fake_service()["webproxy"]["enabled"], false);
  EXPECT_EQ(fake_service()["socksfirewallproxy"]["enabled"], false);
  EXPECT_FALSE(t().app().state().system_proxy_enabled.get());
  EXPECT_TRUE(eventually([] { return !core_running(); }, 5s));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(payloads(t(), "mihomo-exit").empty()) << "a core killed at exit is not reported as a crash";
}

// `from` with its "allow-lan" set to `allowed`, written to `to`.
void write_allow_lan(const std::filesystem::path& from, const std::filesystem::path& to, bool allowed) {
  // The source is read whole before anything is written, so `from` and `to` may be the same file.
  // A text without the key is copied unchanged.
  const auto text = files::read_file(from);
  ASSERT_TRUE(text.ok());
  const std::string changed =
      std::regex_replace(*text, std::regex("allow-lan: \\w+"), allowed ? "allow-lan: true" : "allow-lan: false");
  ASSERT_TRUE(files::write_atomic(to, changed).ok());
}

// Reads the value the page would be shown, which the tests below compare with what the file or the
// core says.
json allow_lan_shown(TestApp& t) { return t.invoke("get_app_config").value["allowLan"]; }

TEST_F(Supervisor, AllowLanShowsWhatTheCoreTookFromEachConfiguration) {
  const auto config = t().data_dir() / "clash-configs" / "config.yaml";
  EXPECT_EQ(allow_lan_shown(t()), false) << "no core, no LAN access";
  for (const bool in_file : {true, false}) {
    SCOPED_TRACE(in_file);
    ASSERT_NO_FATAL_FAILURE(write_allow_lan(config, config, in_file));
    // In the first round no core is running yet, so a restart must also work as a plain start.
    ASSERT_TRUE(t().invoke("restart_clash").ok);
    EXPECT_EQ(allow_lan_shown(t()), in_file);
  }

  const auto other = config.parent_path() / "lan.yaml";
  // The loop ended with false in config.yaml, so a true after the reload can come only from the
  // other file.
  ASSERT_NO_FATAL_FAILURE(write_allow_lan(config, other, true));
  ASSERT_TRUE(t().invoke("reload_clash_config", {{"path", other.string()}}).ok);
  EXPECT_EQ(allow_lan_shown(t()), true) << "a reload puts the file's setting in force";

  ASSERT_TRUE(t().invoke("stop_clash").ok);
  EXPECT_EQ(allow_lan_shown(t()), false) << "a stopped core serves nobody";
}

TEST_F(Supervisor, AllowLanFollowsEachChangeAndThePollNeverAsksTheCore) {
  ASSERT_TRUE(t().invoke("start_clash").ok);
  EXPECT_EQ(allow_lan_shown(t()), false);
  // Ends on true, so the steps below start with LAN access shown as on.
  for (const bool enabled : {true, false, true}) {
    SCOPED_TRACE(enabled);
    ASSERT_TRUE(t().invoke("set_allow_lan", {{"enabled", enabled}}).ok);
    EXPECT_EQ(allow_lan_shown(t()), enabled);
  }

  // Closed behind the program's back: the poll still shows what the program knows.
  const json closed = {{"allow-lan", false}};
  // Goes to the controller directly, past the set_allow_lan command. The core now holds false
  // while the application still shows true.
  ASSERT_TRUE(clash_send(t().controller(), http::Method::Patch, "/configs", &closed, "PATCH /configs").ok());
  EXPECT_EQ(allow_lan_shown(t()), true);

  const std::string secret = t().app().state().controller_secret.get();
  // With the wrong secret the core refuses the change. The right one is put back at once, as the
  // later commands need it.
  t().app().state().controller_secret.set("not-the-secret");
  EXPECT_FALSE(t().invoke("set_allow_lan", {{"enabled", false}}).ok);
  t().app().state().controller_secret.set(secret);
  EXPECT_EQ(allow_lan_shown(t()), true) << "a change the core refused is not shown";

  // Brings the core back in line with what is shown, so the false after the restart comes from the
  // new core's file and not from the direct change above.
  ASSERT_TRUE(t().invoke("set_allow_lan", {{"enabled", true}}).ok);
  ASSERT_TRUE(t().invoke("restart_clash").ok);
  EXPECT_EQ(allow_lan_shown(t()), false) << "a new core starts from its file";
  const json settings = t().app().settings().read();
  EXPECT_FALSE(settings.contains("allowLan") || settings.contains("allow-lan")) << "nothing persisted: " << settings;
}

TEST_F(Supervisor, LogEventsCarryTheLevelOfTheCoresLine) {
  // Colour around the level, as on a terminal.
  ScopedEnv colour{"STANDIN_LOG_COLOR", "1"};
  ASSERT_TRUE(t().invoke("start_clash").ok);
  // A dial the target refuses is a warning of the core's.
  httplib::Client through_core("127.0.0.1", testing::free_loopback_port());
  // Sends the request through the core to a port nobody listens on. Its result is ignored; what
  // matters is the line the core logs about the failed dial.
  through_core.set_proxy("127.0.0.1", 4780);
  through_core.Get("/");

  json warning;
  ASSERT_TRUE(eventually([&] {
    for (const json& entry : payloads(t(), "mihomo-log")) {
      // The event arrives in the background, so the whole list is searched again on each poll, and
      // the last match is kept.
      if (entry["level"] == "warning") warning = entry;
    }
    return !warning.is_null();
  }));
  EXPECT_THAT(warning["message"].get<std::string>(), HasSubstr("level=warning"));
  EXPECT_THAT(warning["message"].get<std::string>(), HasSubstr("failed"));
  for (const json& entry : payloads(t(), "mihomo-log")) {
    ASSERT_TRUE(entry.is_object() && entry["message"].is_string()) << entry;
    // \x1b starts a terminal colour code. None may reach the page, although the core was told to
    // colour its output.
    EXPECT_THAT(entry["message"].get<std::string>(), Not(HasSubstr("\x1b"))) << entry;
    if (entry["message"].get<std::string>().find("level=info") != std::string::npos) {
      EXPECT_EQ(entry["level"], "info") << entry;
    }
  }
}

// Runs the real program as a child, since a signal to this process would hit the test itself. The
// checks hold only if the child uses the same fake networksetup and state file that SetUp put in
// the environment.
TEST_F(Supervisor, ATerminationSignalRunsTheSameCleanupAsAQuit) {
  const std::string token(40, 'k');
  const std::uint16_t bridge_port = testing::free_loopback_port();
  // The child gets a data folder of its own, apart from that of the fixture's application.
  TempDir data;
  testing::ChildProcess app(std::filesystem::path(QUORVEL_BIN_DIR) / "quorvel",
                            {"--headless", "--dev-bridge", std::to_string(bridge_port)},
                            {"QUORVEL_DATA_DIR=" + data.path().string(), "QUORVEL_BRIDGE_TOKEN=" + token,
                             "QUORVEL_SYSTEM_PROXY=networksetup"},
                            data.path() / "stderr.log");
  httplib::Client bridge("127.0.0.1", bridge_port);
  // Starting the core can take a while before the bridge answers, hence 30 seconds.
  bridge.set_read_timeout(30, 0);
  const httplib::Headers auth{{"Authorization", "Bearer " + token}};
  // Doubles as the wait for the bridge to open: Post() gives an empty result until something
  // answers.
  ASSERT_TRUE(eventually([&] { return static_cast<bool>(bridge.Post("/invoke/init_app", auth, "{}", "application/json")); }));
  const auto started = bridge.Post("/invoke/start_clash", auth, "{}", "application/json");
  ASSERT_TRUE(started && json::parse(started->body)["ok"] == true) << (started ? started->body : "no answer");
  // The proxy as a connect leaves it.
  const std::string service = fake_service()["name"];
  // Set by hand because the child is not signed in, so its own connect command would be refused.
  ASSERT_TRUE(subprocess::run("networksetup", {"-setwebproxy", service, "127.0.0.1", "4780"}).ok());
  ASSERT_EQ(fake_service()["webproxy"]["enabled"], true);

  app.signal(SIGTERM);
  // Exit code 0 means the program caught the signal and ended by itself. The proxy is checked
  // right after, so it must be released before the process is gone.
  EXPECT_EQ(app.wait(), 0) << app.stderr_text();
  EXPECT_EQ(fake_service()["webproxy"]["enabled"], false);
  EXPECT_TRUE(eventually([] { return !core_running(); }, 5s));
}

}  // namespace
}  // namespace quorvel
