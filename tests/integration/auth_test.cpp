/*
 * Drives sign-in, sign-out, remote content and the account panel through the same named commands
 * the page invokes, against a local demo service. Each test starts the service first, then builds
 * an app that is set up, initialized and pointed at the service by discovery, since the commands
 * under test need that order. Results are checked both in the command's answer and in what it
 * leaves behind: the cookie file, the running core, the proxy settings and the shell's windows.
 * Tests that restart the app share one data directory between two instances.
 */
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "context/app_state.h"
#include "service/api_client.h"
#include "service/auth_state.h"
#include "session/auth.h"
#include "support/demo_service.h"
#include "support/test_app.h"
#include "util/files.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using nlohmann::json;
using testing::DemoService;
using testing::TempDir;
using testing::TestApp;

const std::filesystem::path kResources = std::filesystem::path(QUORVEL_BIN_DIR) / "resources";
constexpr const char* kActive = "demo@quorvel.test";
constexpr const char* kPassword = "quorvel-demo";

json credentials(const std::string& user, const std::string& password = kPassword) {
  return {{"username", user}, {"password", password}};
}

// A back end with the stand-in core, signed out, after discovery.
std::unique_ptr<TestApp> discovered_app(std::shared_ptr<TempDir> data, const std::string& system_proxy = "none") {
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so compiles
  // only in void functions. A failed step is recorded and the app is still returned.
  auto app = std::make_unique<TestApp>(std::move(data), LaunchOptions{}, system_proxy, kResources);
  EXPECT_TRUE(app->setup().ok());
  EXPECT_TRUE(app->invoke("init_app").ok);
  EXPECT_TRUE(app->invoke("discover_and_bootstrap").ok);
  return app;
}

// Two apps run one after the other on the same directory. The inner blocks destroy the first
// before the second starts, so whatever the second knows came from disk or from the service.
TEST(Auth, SignInKeepsTheSessionAcrossRestartsAndSignOutEndsIt) {
  DemoService service;
  auto data = std::make_shared<TempDir>();
  const auto cookies = data->path() / "tessaly-configs" / "cookies.json";
  std::string username;
  {
    auto app = discovered_app(data);
    EXPECT_EQ(app->invoke("me").value, nullptr);
    // The raw text is kept because key order is part of the check: nlohmann::json sorts object
    // keys, while ordered_json keeps them as sent.
    const auto [ok, text] = app->invoke_text("login", credentials(kActive));
    ASSERT_TRUE(ok) << text;
    std::vector<std::string> keys;
    const auto ordered = nlohmann::ordered_json::parse(text);
    for (const auto& [key, value] : ordered.items()) keys.push_back(key);
    const json signed_in = json::parse(text);
    username = signed_in["username"];
    EXPECT_THAT(keys, ElementsAre("username", "true_name", "traffic", "last_checkin", "reg_date", "balance", "class",
                                  "class_expire", "node_speedlimit", "node_connector", "pc_sub", "android_sub",
                                  "defaultProxy"));
    EXPECT_EQ(app->invoke("me").value, signed_in);
    EXPECT_TRUE(app->app().auth().logged_in.get());
    // Mode 0600: the session cookies are readable and writable by the file's owner alone.
    EXPECT_EQ(testing::permission_bits(cookies), 0600u);
    EXPECT_EQ(app->invoke("is_running").value, true) << "sign-in starts the core";
    EXPECT_EQ(app->invoke("discover_and_bootstrap").value["loggedIn"], true);
  }
  {
    auto restarted = discovered_app(data);
    EXPECT_EQ(restarted->invoke("me").value, nullptr) << "the account is not kept on disk";
    // No login has run in this instance, so an answer naming the same user shows that the stored
    // cookies were loaded and still count.
    const auto refreshed = restarted->invoke("refresh_userinfo");
    ASSERT_TRUE(refreshed.ok) << refreshed.value;
    EXPECT_EQ(refreshed.value["username"], username);

    // Signing in starts the core, as checked above, so finding it stopped after logout is the work
    // of logout.
    ASSERT_TRUE(restarted->invoke("login", credentials(kActive)).ok);
    ASSERT_TRUE(restarted->invoke("logout").ok);
    EXPECT_EQ(restarted->invoke("me").value, nullptr);
    EXPECT_FALSE(restarted->app().auth().logged_in.get());
    EXPECT_EQ(restarted->invoke("is_running").value, false);
    EXPECT_FALSE(std::filesystem::exists(cookies));
  }
}

TEST(Auth, RefusalsComeBackAsServiceCodes) {
  DemoService service;
  auto app = discovered_app(std::make_shared<TempDir>());
  const auto begin = std::chrono::steady_clock::now();
  const auto refused = app->invoke("login", credentials(kActive, "wrong"));
  // Elapsed time tells whether a retry took place: an answer within a second means one attempt,
  // while the faults below must take at least a second.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s) << "refused credentials are not retried";
  ASSERT_FALSE(refused.ok);
  EXPECT_THAT(refused.value.get<std::string>(), StartsWith("CODE:"));
  EXPECT_FALSE(app->app().auth().logged_in.get());

  struct Trouble {
    json fault;
    std::string expected;
  };
  // Three ways to fail: a refusal with its own code, a body that cannot be decoded, which is
  // reported under code 500, and a bare HTTP status, which carries no "CODE:" prefix.
  for (const auto& [fault, expected] : std::vector<Trouble>{{{{"answer", "code"}, {"code", 500}}, "CODE:500:demo refusal"},
                                                            {{{"answer", "undecodable"}}, "CODE:500:服务器解析错误"},
                                                            {{{"answer", "status"}, {"status", 502}}, "HTTP 502"}}) {
    service.admin("faults/login", fault);
    const auto retried_from = std::chrono::steady_clock::now();
    const auto failed = app->invoke("login", credentials(kActive));
    EXPECT_GE(std::chrono::steady_clock::now() - retried_from, 1s) << expected << " is tried twice";
    EXPECT_EQ(failed.value, expected);
  }
  // The fault stays in force until replaced, so it has to be lifted before the next login can
  // succeed.
  service.admin("faults/login", {{"answer", "normal"}});

  // A disabled account can still sign in; the refusal shows only when its details are fetched.
  ASSERT_TRUE(app->invoke("login", credentials("disabled@quorvel.test")).ok);
  const auto disabled = app->invoke("refresh_userinfo");
  ASSERT_FALSE(disabled.ok);
  EXPECT_THAT(disabled.value.get<std::string>(), StartsWith("CODE:403:"));
}

TEST(Auth, SignInConnectsWhenAutoConnectWasStored) {
  DemoService service;
  // Declared before the apps so that the directory holding the fake tool's state outlives them.
  TempDir fake_os;
  // Copied into a string before PATH changes, because the pointer from getenv may not survive
  // setenv. The fixtures directory then goes in front, so its programs are found before the
  // system's.
  const std::string path = std::getenv("PATH");
  const auto fixtures = std::filesystem::path(QUORVEL_SOURCE_DIR) / "tests" / "fixtures";
  ::setenv("PATH", (fixtures.string() + ":" + path).c_str(), 1);
  ::setenv("FAKE_NETWORKSETUP_STATE", (fake_os.path() / "networksetup.json").c_str(), 1);
  auto data = std::make_shared<TempDir>();
  {
    // This instance only stores the setting and is destroyed with the block; the next one has to
    // read it back from the shared directory.
    auto first = discovered_app(data, "networksetup");
    ASSERT_TRUE(first->invoke("set_auto_connect", {{"enabled", true}}).ok);
  }
  // Sign-in brings the account's subscription, so there are nodes to connect through.
  auto app = discovered_app(data, "networksetup");
  ASSERT_TRUE(app->invoke("login", credentials(kActive)).ok);
  EXPECT_TRUE(app->app().state().system_proxy_enabled.get());
  // Reads the state file directly, so the check covers what reached the proxy tool and not just
  // the app's own flag.
  const json state = json::parse(*files::read_file(fake_os.path() / "networksetup.json"));
  EXPECT_EQ(state["services"][0]["webproxy"]["port"], 4780);
  EXPECT_EQ(state["services"][0]["webproxy"]["enabled"], true);
  EXPECT_FALSE(app->app().state().resume_after_login.get()) << "used up by the sign-in";
  // The app is destroyed while the fixtures still lead PATH, so anything its shutdown runs is
  // looked up there first.
  app.reset();
  ::setenv("PATH", path.c_str(), 1);
}

TEST(Auth, SignOutWhileTheServiceIsUnreachableStillEndsTheSession) {
  DemoService service;
  auto app = discovered_app(std::make_shared<TempDir>());
  ASSERT_TRUE(app->invoke("login", credentials(kActive)).ok);
  // Opened so that logout has a panel to close.
  ASSERT_TRUE(app->invoke("open_panel", {{"path", "user"}}).ok);

  ApiClient& client = app->app().auth().api();
  // The working address is saved, then replaced by a loopback port where nothing is expected to
  // listen, which makes the service unreachable without stopping it.
  const std::string base = client.base();
  client.set_base("http://127.0.0.1:1");
  ASSERT_TRUE(app->invoke("logout").ok) << "signing out never depends on the service";
  EXPECT_FALSE(app->shell().has_window("panel"));

  // With the service reachable again, a 401 can only mean that the session itself is gone, not
  // that the connection failed.
  client.set_base(base);
  const auto refreshed = app->invoke("refresh_userinfo");
  ASSERT_FALSE(refreshed.ok) << refreshed.value;
  EXPECT_THAT(refreshed.value.get<std::string>(), StartsWith("CODE:401:"));
  ASSERT_TRUE(app->invoke("open_panel", {{"path", "user"}}).ok);
  // Closed panels stay in the list, so back() picks the one just opened.
  EXPECT_TRUE(app->shell().panels().back().cookies.empty()) << "the panel opens without a session";
}

TEST(Content, RemoteContentComesThroughTheSession) {
  DemoService service;
  auto app = discovered_app(std::make_shared<TempDir>());
  ASSERT_TRUE(app->invoke("login", credentials(kActive)).ok);

  const auto anno = app->invoke("fetch_anno");
  ASSERT_TRUE(anno.ok) << anno.value;
  EXPECT_EQ(anno.value.size(), 3u) << "the service sends five";
  const auto online = app->invoke("fetch_online");
  ASSERT_TRUE(online.ok) << online.value;
  EXPECT_TRUE(online.value.is_object());
  ASSERT_TRUE(app->invoke("fetch_pc_alert").ok);
  const auto update = app->invoke("fetch_pc_update", {{"curVersion", 30010}});
  ASSERT_TRUE(update.ok) << update.value;
  EXPECT_TRUE(update.value.is_object());
  // The digits would fit, but arguments are checked by JSON type and not converted.
  EXPECT_FALSE(app->invoke("fetch_pc_update", {{"curVersion", "30010"}}).ok) << "a string is not a u32";
  EXPECT_EQ(app->invoke("check_for_update").value, "Updater does not have any endpoints set");

  // Repeating a command that worked above shows that the content depends on the session.
  ASSERT_TRUE(app->invoke("logout").ok);
  const auto signed_out = app->invoke("fetch_anno");
  ASSERT_FALSE(signed_out.ok);
  EXPECT_THAT(signed_out.value.get<std::string>(), StartsWith("CODE:401:"));
}

TEST(Panel, OpensOnTheServiceHostWithTheSessionAndOnlyOnce) {
  DemoService service;
  // Set up but never taken through discovery, so there is no service address to build the panel's
  // URL from.
  TestApp undiscovered(std::make_shared<TempDir>(), LaunchOptions{}, "none", kResources);
  ASSERT_TRUE(undiscovered.setup().ok());
  EXPECT_EQ(undiscovered.invoke("open_panel", {{"path", "user"}}).value, "API base not discovered");

  auto app = discovered_app(std::make_shared<TempDir>());
  ASSERT_TRUE(app->invoke("login", credentials(kActive)).ok);
  ASSERT_TRUE(app->invoke("open_panel", {{"path", "user"}}).ok);
  // The different path shows that an open panel is reused as it is: there is still one panel and
  // its URL still ends in "/user".
  ASSERT_TRUE(app->invoke("open_panel", {{"path", "elsewhere"}}).ok);
  const auto panels = app->shell().panels();
  ASSERT_EQ(panels.size(), 1u) << "a second call only brings the panel forward";
  EXPECT_EQ(panels[0].url, "http://127.0.0.1/user") << "the API's port is not the panel's";
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(panels[0].cookies.empty());
  for (const auto& cookie : panels[0].cookies) {
    EXPECT_EQ(cookie.domain, "127.0.0.1");
    EXPECT_FALSE(cookie.path.empty());
  }
  EXPECT_TRUE(app->shell().window("panel").focused);

  ASSERT_TRUE(app->shell().close_window("panel").ok());
  ASSERT_TRUE(app->invoke("open_panel", {{"path", "user"}}).ok);
  // The list is fetched again because `panels` is a copy taken earlier. It counts panels built, so
  // it holds two although one is closed.
  EXPECT_EQ(app->shell().panels().size(), 2u) << "a closed panel is built anew";
}

}  // namespace
}  // namespace quorvel
