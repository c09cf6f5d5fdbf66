/*
 * Follows a subscription from sign-in through updates and failures, with the app, the service and
 * the core working together. Sign-in downloads the account's subscription, installs it as the
 * core's configuration and leaves the core running; a forced update repeats this through a
 * candidate file. A failed download or check ends in the direct configuration, whereas a refused
 * reload or unreadable settings keep the previous one. Tests call started_app, then sign_in, and
 * allow_download before a forced update that should get past the throttle. Environment variables
 * make the core refuse a check or a reload.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "context/app_state.h"
#include "session/auth.h"
#include "session/subscription_scheduler.h"
#include "subscription/subscription.h"
#include "support/demo_service.h"
#include "support/local_server.h"
#include "support/scoped_env.h"
#include "support/test_app.h"
#include "util/files.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using nlohmann::json;
using testing::DemoService;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestApp;

const std::filesystem::path kResources = std::filesystem::path(QUORVEL_BIN_DIR) / "resources";
constexpr const char* kPassword = "quorvel-demo";

// A file as it stands: its bytes and its modification time.
struct FileState {
  std::string bytes;
  std::filesystem::file_time_type modified;
  // Compares the time as well as the bytes, so a file rewritten with the same content still counts
  // as changed.
  bool operator==(const FileState&) const = default;
};

FileState state_of(const std::filesystem::path& path) {
  return {files::read_file(path).value(), std::filesystem::last_write_time(path)};
}

// data_ is shared, so a test can start a second app on the same directory to play a restart, or
// pass a fresh TempDir where an earlier cache would get in the way.
class Subscription : public ::testing::Test {
 protected:
  // Goes through the start sequence in order: setup, init_app for the core configuration, then
  // discovery, which sets the base that sign-in sends its request to. The checks are EXPECT
  // because ASSERT cannot be used in a function returning a value.
  std::unique_ptr<TestApp> started_app(std::shared_ptr<TempDir> data) {
    auto app = std::make_unique<TestApp>(std::move(data), LaunchOptions{}, "none", kResources);
    EXPECT_TRUE(app->setup().ok());
    EXPECT_TRUE(app->invoke("init_app").ok);
    EXPECT_TRUE(app->invoke("discover_and_bootstrap").ok);
    return app;
  }

  void sign_in(TestApp& app, const std::string& user = "demo@quorvel.test") {
    const auto signed_in = app.invoke("login", {{"username", user}, {"password", kPassword}});
    ASSERT_TRUE(signed_in.ok) << signed_in.value;
  }

  // The download throttle is a minute; tests that update twice start afresh.
  static void allow_download(TestApp& app) { app.app().state().subscription_download_instant.set(std::nullopt); }

  // Reads the file itself and not the app's view of it, so it shows what was really stored.
  static json settings(TestApp& app) {
    return json::parse(files::read_file(app.app().state().configs_json_path()).value());
  }

  // The text contains the controller secret of the given app, so it has to be built anew for each
  // app.
  static std::string direct_config(TestApp& app) {
    return subscription::direct_config_text(app.app().state().controller_secret.get());
  }

  static std::size_t count(TestApp& app, const std::string& event) {
    std::size_t found = 0;
    for (const auto& [name, payload] : app.shell().page_events()) found += name == event;
    return found;
  }

  DemoService service_;
  std::shared_ptr<TempDir> data_ = std::make_shared<TempDir>();
};

TEST_F(Subscription, SignInInstallsTheAccountsSubscriptionOnce) {
  // Both variables outlive the first app, so the state it leaves can be compared after the second
  // one has signed in.
  std::filesystem::path config;
  FileState installed;
  {
    auto app = started_app(data_);
    sign_in(*app);
    config = app->app().state().config_path;
    EXPECT_TRUE(subscription::has_cached_subscription(config));
    EXPECT_EQ(app->invoke("is_running").value, true);
    const json stored = settings(*app);
    EXPECT_TRUE(stored["subscriptionUpdatedAt"].is_number_unsigned());
    EXPECT_EQ(stored["proxyMode"], "smart") << "the mode is put into effect on the new groups";
    EXPECT_EQ(app->invoke("get_proxy_selection").value["mainGroup"], "Proxy");
    // login.yaml names the candidate that sign-in downloads into; it must be gone once the
    // subscription is installed.
    EXPECT_FALSE(std::filesystem::exists(subscription::with_extension(config, "login.yaml")));
    installed = state_of(config);
  }
  auto again = started_app(data_);
  sign_in(*again);
  EXPECT_EQ(state_of(config), installed) << "a fresh cache is not downloaded again";
}

TEST_F(Subscription, AccountsWithoutAUsableSubscriptionRunDirect) {
  for (const std::string user : {"nosub@quorvel.test", "expired@quorvel.test"}) {
    // A fresh directory for each account, so that no configuration left by the previous one can be
    // taken for a cache.
    auto app = started_app(std::make_shared<TempDir>());
    sign_in(*app, user);
    EXPECT_THAT(files::read_file(app->app().state().config_path).value(), StartsWith(direct_config(*app))) << user;
    EXPECT_EQ(app->invoke("is_running").value, true) << user;
    const json snapshot = app->invoke("get_app_config").value;
    EXPECT_EQ(snapshot["subscriptionAvailable"], false);
    EXPECT_THAT(snapshot["subscriptionNotice"].get<std::string>(),
                user.starts_with("nosub") ? StartsWith("No subscription is available")
                                          : StartsWith("Your subscription has expired."));
    const auto selection = app->invoke("get_proxy_selection");
    ASSERT_TRUE(selection.ok) << selection.value;
    // Without a subscription the selection is still answered successfully, with an empty list and
    // not with an error.
    EXPECT_EQ(selection.value["nodes"], json::array());
  }
}

TEST_F(Subscription, AForcedUpdateSwapsTheFileAndKeepsTheHomeNode) {
  auto app = started_app(data_);
  sign_in(*app);
  // Switched on beforehand so that the end of the test can tell whether the update leaves it on.
  ASSERT_TRUE(app->invoke("set_system_proxy", {{"enabled", true}}).ok);
  const auto nodes = app->invoke("get_proxy_selection").value["nodes"];
  ASSERT_GT(nodes.size(), 2u);
  // The third node, which is why more than two are required above.
  const std::string home = nodes[2]["name"];
  ASSERT_TRUE(app->invoke("select_home_proxy", {{"proxy", home}}).ok);
  const auto before = std::filesystem::last_write_time(app->app().state().config_path);
  const auto events_before = count(*app, "subscription-updated");

  // The download at sign-in has started the one-minute wait, and force does not lift it. Without
  // this reset the update would be refused like the one at the end.
  allow_download(*app);
  const auto updated = app->invoke("update_subscription", {{"force", true}});
  ASSERT_TRUE(updated.ok) << updated.value;
  EXPECT_EQ(updated.value, (json{{"needUpdate", true}, {"updated", true}}));
  EXPECT_NE(std::filesystem::last_write_time(app->app().state().config_path), before);
  EXPECT_EQ(app->invoke("get_proxy_selection").value["selected"], home);
  // Compared with the earlier count because sign-in may already have sent this event.
  EXPECT_EQ(count(*app, "subscription-updated"), events_before + 1);
  EXPECT_EQ(app->invoke("get_app_config").value["systemProxy"], true);

  // No reset this time: the update that just succeeded began a new wait.
  const auto throttled = app->invoke("update_subscription", {{"force", true}});
  ASSERT_FALSE(throttled.ok);
  // However long the update took, the wait is what is left of the minute.
  EXPECT_THAT(throttled.value.get<std::string>(),
              MatchesRegex("Please wait [1-9][0-9]? seconds? before updating the subscription again\\."));
}

TEST_F(Subscription, AManualUpdateOfAFreshCacheDoesNothing) {
  auto app = started_app(data_);
  sign_in(*app);
  // Needs no allow_download. An unforced update of a fresh cache ends with a successful "nothing
  // to do", not with the message about waiting.
  const auto skipped = app->invoke("update_subscription", {{"force", false}});
  ASSERT_TRUE(skipped.ok) << skipped.value;
  EXPECT_EQ(skipped.value, (json{{"needUpdate", false}, {"updated", false}}));
}

TEST_F(Subscription, AFailedDownloadOrCheckFallsBackToDirect) {
  struct Case {
    const char* name;
    std::function<void()> break_it;
    const char* starts;
  };
  // Lives outside the lambda so that the variable stays set while the update runs. It is not
  // cleared between cases, so "rejected" has to remain the last one; a later case would sign in
  // with checks still failing.
  std::unique_ptr<ScopedEnv> rejecting;
  const std::vector<Case> cases{
      {"404", [&] { service_.admin("faults/sub", {{"answer", "status"}, {"status", 404}}); }, "HTTP 404"},
      {"rejected", [&] { rejecting = std::make_unique<ScopedEnv>("STANDIN_REJECT_CHECK", "1"); },
       "mihomo rejected the subscription configuration: exit code 1, signal none"},
  };
  for (const auto& c : cases) {
    auto app = started_app(std::make_shared<TempDir>());
    sign_in(*app);
    // Broken only after sign-in, so the app starts from a working subscription and the update
    // alone fails.
    c.break_it();
    allow_download(*app);
    const auto failed = app->invoke("update_subscription", {{"force", true}});
    ASSERT_FALSE(failed.ok) << c.name;
    const std::string text = failed.value;
    EXPECT_THAT(text, StartsWith(c.starts)) << c.name;
    // The message joins two parts: the cause, which differs by case, and this sentence on what the
    // app does now.
    EXPECT_THAT(text, HasSubstr(" Using an empty configuration; all traffic is direct.")) << c.name;
    EXPECT_EQ(text.find("/sub/"), std::string::npos) << "the subscription address stays out of errors";
    EXPECT_THAT(files::read_file(app->app().state().config_path).value(), StartsWith(direct_config(*app)))
        << c.name;
    EXPECT_EQ(app->invoke("get_app_config").value["systemProxy"], false);
    // Back to normal before the next round, whose sign-in has to download successfully.
    service_.admin("faults/sub", {{"answer", "normal"}});
  }
}

TEST_F(Subscription, AnUnusableOrUnstorableDownloadSaysWhyAtSignInAndUpdate) {
  struct Case {
    const char* name;
    // candidate is the name of the download file to obstruct: login.yaml for sign-in, update.yaml
    // for an update.
    std::function<void(TestApp&, const std::string& candidate)> break_it;
    const char* text;
  };
  const std::vector<Case> cases{
      {"no nodes", [&](TestApp&, const std::string&) { service_.admin("faults/sub", {{"answer", "not-json"}}); },
       "subscription contains no proxies or proxy-providers"},
      // Running as root, permissions stop no write; a directory where the file must go does.
      {"not storable",
       [](TestApp& app, const std::string& candidate) {
         // A failed ASSERT inside this lambda returns from the lambda and does not end the test.
         ASSERT_TRUE(files::create_dirs(subscription::with_extension(app.app().state().config_path, candidate)).ok());
       },
       "write config: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto app = started_app(std::make_shared<TempDir>());
      // Here the break comes before sign-in. Signing in still succeeds, and the reason is found in
      // subscriptionNotice.
      c.break_it(*app, "login.yaml");
      sign_in(*app);
      EXPECT_EQ(app->invoke("get_app_config").value["subscriptionNotice"], c.text);
    }
    service_.admin("faults/sub", {{"answer", "normal"}});
    // A second app in a new directory, since the first may still hold the obstructing directory.
    // This one signs in undisturbed and is broken afterwards.
    auto app = started_app(std::make_shared<TempDir>());
    sign_in(*app);
    c.break_it(*app, "update.yaml");
    allow_download(*app);
    const auto failed = app->invoke("update_subscription", {{"force", true}});
    ASSERT_FALSE(failed.ok);
    // The cause is worded exactly as in the sign-in notice, with the sentence about direct traffic
    // added.
    EXPECT_EQ(failed.value, std::string(c.text) + " Using an empty configuration; all traffic is direct.");
    service_.admin("faults/sub", {{"answer", "normal"}});
  }
}

TEST_F(Subscription, ARefusedReloadPutsBothFilesBack) {
  // Set before the app exists, so a core process started later can inherit it, and declared first,
  // so it outlasts the app. Sign-in still has to succeed under it.
  ScopedEnv refusing("STANDIN_REJECT_RELOAD", "1");
  auto app = started_app(data_);
  sign_in(*app);
  const auto config = app->app().state().config_path;
  const auto settings_path = app->app().state().configs_json_path();
  // Both files are recorded with their times, so the rollback has to bring back the modification
  // times and not just the content.
  const FileState config_before = state_of(config);
  const FileState settings_before = state_of(settings_path);

  // Another subscription than the one in force, which the core refuses to load.
  LocalServer other([](httplib::Server& server, LocalServer&) {
    server.Get("/other", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("proxies:\n  - {name: other, type: socks5, server: 127.0.0.1, port: 1}\n"
                           "proxy-groups:\n  - {name: Proxy, type: select, proxies: [other]}\n"
                           "rules:\n  - MATCH,Proxy\n",
                           "text/yaml");
    });
  });
  allow_download(*app);
  // The url argument replaces the account's own address for this update.
  const auto failed = app->invoke("update_subscription", {{"url", other.url("/other")}, {"force", true}});
  ASSERT_FALSE(failed.ok);
  EXPECT_THAT(failed.value.get<std::string>(),
              StartsWith("subscription update failed; previous configuration restored: "));
  EXPECT_EQ(state_of(config), config_before);
  EXPECT_EQ(state_of(settings_path), settings_before);
  EXPECT_FALSE(std::filesystem::exists(subscription::with_extension(config, "update.yaml")));
  // The core must survive the refused reload and keep running on the restored configuration.
  EXPECT_EQ(app->invoke("is_running").value, true);
}

TEST_F(Subscription, UnwritableSettingsLeaveTheOldConfiguration) {
  auto app = started_app(data_);
  sign_in(*app);
  const auto config = app->app().state().config_path;
  const FileState config_before = state_of(config);
  const auto settings_path = app->app().state().configs_json_path();
  // A directory in place of the settings file cannot be read as one. The update reads the old
  // state before it swaps anything, so it stops there with the configuration untouched.
  std::filesystem::remove(settings_path);
  std::filesystem::create_directory(settings_path);

  allow_download(*app);
  const auto failed = app->invoke("update_subscription", {{"force", true}});
  ASSERT_FALSE(failed.ok);
  EXPECT_THAT(failed.value.get<std::string>(), StartsWith("read previous configuration: "));
  EXPECT_EQ(state_of(config), config_before);
  EXPECT_FALSE(std::filesystem::exists(subscription::with_extension(config, "update.yaml")));
}

TEST_F(Subscription, AdvancedChoicesSurviveAnUpdate) {
  auto app = started_app(data_);
  sign_in(*app);
  ASSERT_TRUE(app->invoke("set_proxy_mode", {{"mode", "advanced"}}).ok);
  const json proxies = app->invoke("get_proxies").value["proxies"];
  const std::string streaming = "🎬 Streaming";
  // Taken from the group's own list at run time, so no node name is fixed here. The group name is
  // fixed, and the demo subscription has to contain it.
  const std::string chosen = proxies[streaming]["all"].back();
  ASSERT_TRUE(app->invoke("select_selector", {{"selector", streaming}, {"proxy", chosen}}).ok);

  allow_download(*app);
  ASSERT_TRUE(app->invoke("update_subscription", {{"force", true}}).ok);
  // Asks for the group's current choice after the new file is in force, so the selection must have
  // been carried over the update.
  EXPECT_EQ(app->invoke("get_proxies").value["proxies"][streaming]["now"], chosen);
}

TEST_F(Subscription, AScheduledRunWhileSignedOutDoesNothing) {
  auto app = started_app(data_);
  const FileState before = state_of(app->app().state().config_path);
  // Calls the scheduler's step directly, so the test need not wait for a timer. Signed out, it
  // must neither touch the file nor send an event.
  subscription_scheduler::tick(app->context());
  EXPECT_EQ(state_of(app->app().state().config_path), before);
  EXPECT_EQ(count(*app, "subscription-updated"), 0u);
  // The same situation through the command is answered with a message, where the scheduled run
  // stays silent.
  EXPECT_EQ(app->invoke("update_subscription", {{"force", true}}).value,
            "please sign in before updating the subscription");
}

}  // namespace
}  // namespace quorvel
