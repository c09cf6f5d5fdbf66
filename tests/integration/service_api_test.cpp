/*
 * Checks discovery, the discover_and_bootstrap command and ApiClient against a DemoService started
 * separately for each test. Faults are switched on through the service's admin call before the
 * request under test, and the outcome is compared as the plain text that err_to_string or the
 * command reply gives. A client needs set_base before it can send anything, and login before
 * content requests succeed. Some outcomes stick: the first startup configuration a process or
 * client gets, even none, is what later calls answer, so the order of fault and call matters.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "service/api_client.h"
#include "service/discovery.h"
#include "service/service_config.h"
#include "session/service_commands.h"
#include "support/child_process.h"
#include "support/demo_service.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "util/files.h"
#include "util/http.h"

namespace quorvel {
namespace {

using testing::DemoService;

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

constexpr const char* kActive = "demo@quorvel.test";
constexpr const char* kPassword = "quorvel-demo";


// Folds both alternatives of the result into one string, so that a failed discovery appears in the
// comparison as "error: ..." instead of throwing from std::get.
std::string base_of(const discovery::Discovered& discovered) {
  const auto* base = std::get_if<std::string>(&discovered);
  return base != nullptr ? *base : "error: " + std::get<DiscoveryError>(discovered).text();
}

TEST(Discovery, TakesTheFirstRelayThatNamesAnAddress) {
  struct Case {
    std::string relays;
    std::string expected_suffix;  // after the service's origin
  };
  // Relays that give no usable address are passed over. In the first case "garbage" is skipped and
  // "encoded" supplies the origin. In the last case none of the four helps, so the configured
  // fallback is returned, recognisable by its "/fallback" suffix.
  for (const auto& c : std::vector<Case>{{"garbage,encoded,plain,status500", ""},
                                         {"status500,encoded-garbage,plain,encoded", ""},  // plain, with "///\n"
                                         {"drop,garbage,status500,encoded-garbage", "/fallback"}}) {
    DemoService service({"--relays", c.relays});
    EXPECT_EQ(base_of(discovery::discover_api_base(service.config())), service.origin() + c.expected_suffix) << c.relays;
  }
}

TEST(Discovery, FailsOnlyWithoutAFallback) {
  DemoService service({"--relays", "garbage"});
  ServiceConfig config = service.config();
  // A fallback made of slashes alone counts as none, so discovery has to report the error and not
  // hand back an empty base.
  config.fallback_base = "///";
  EXPECT_EQ(base_of(discovery::discover_api_base(config)),
            "error: discovery completely failed (all relays + fallback)");
}

TEST(DiscoverAndBootstrap, SetsTheBaseAndSnapshotsTheConfiguration) {
  DemoService service;
  testing::TestApp app;
  ASSERT_TRUE(app.setup());
  const auto result = app.invoke("discover_and_bootstrap");
  ASSERT_TRUE(result.ok) << result.value;
  EXPECT_EQ(result.value["base"], service.origin());
  EXPECT_EQ(result.value["loggedIn"], false);
  const auto snapshot = files::read_file(app.data_dir() / "tessaly-configs" / "panel-config.json");
  ASSERT_TRUE(snapshot);
  // Json is an ordered_json, so iterating gives the keys in the order they have in the file, and
  // the list below checks that order as well.
  const auto stored = Json::parse(*snapshot);
  std::vector<std::string> keys;
  for (const auto& [key, value] : stored.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"bootstrap", "login", "nav", "levelDesc"}));
  // Parsed again as plain json, which sorts its keys, so the comparison with the reply depends on
  // content and not on key order.
  EXPECT_EQ(nlohmann::json::parse(*snapshot), result.value["bootstrap"]);
  EXPECT_TRUE(stored["login"]["bgImg"].is_string());
}

TEST(DiscoverAndBootstrap, GivesNoBootstrapForTheProcessWhenTheServiceFailsFirst) {
  DemoService service;
  testing::TestApp app;
  ASSERT_TRUE(app.setup());
  // The fault must be in place before the first invoke, because that call settles the bootstrap
  // value for the rest of the process.
  service.admin("faults/config", {{"answer", "status"}, {"status", 503}});
  const auto first = app.invoke("discover_and_bootstrap");
  ASSERT_TRUE(first.ok) << first.value;
  // A failed configuration request does not fail the command: the base is still delivered, with a
  // null bootstrap.
  EXPECT_EQ(first.value["bootstrap"], nullptr);
  service.admin("faults/config", {{"answer", "normal"}});
  const auto later = app.invoke("discover_and_bootstrap");
  ASSERT_TRUE(later.ok) << later.value;
  EXPECT_EQ(later.value["base"], service.origin());
  EXPECT_EQ(later.value["bootstrap"], nullptr) << "the first answer holds for the process";
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "tessaly-configs" / "panel-config.json"));
}

TEST(StartupConfig, StaysNoneForTheProcessWhenTheFirstFetchFailsWithoutSnapshot) {
  DemoService service;
  testing::TempDir dir;
  auto client = ApiClient::new_with_cookie_file(dir.path() / "cookies.json", service.config().response_key);
  ASSERT_TRUE(client);
  (*client)->set_base("http://127.0.0.1:1");
  // Nothing is expected to listen on port 1, so the fetch fails, and no snapshot exists to fall
  // back on. This call fixes the client's startup answer as none.
  EXPECT_EQ((*client)->startup_config(dir.path() / "panel-config.json"), std::nullopt);
  (*client)->set_base(service.origin());
  // Shows that the service is reachable by now. The second nullopt therefore comes from the
  // remembered outcome and not from another failed request.
  ASSERT_TRUE((*client)->config());
  EXPECT_EQ((*client)->startup_config(dir.path() / "panel-config.json"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "panel-config.json"));
}

TEST(StartupConfig, FallsBackToTheSnapshot) {
  DemoService service;
  testing::TempDir dir;
  const auto snapshot = dir.path() / "panel-config.json";
  auto first = ApiClient::new_with_cookie_file(dir.path() / "cookies.json", service.config().response_key);
  (*first)->set_base(service.origin());
  // Besides returning the configuration, this call writes the snapshot file that the second client
  // depends on.
  const auto fetched = (*first)->startup_config(snapshot);
  ASSERT_TRUE(fetched);
  // A new client is needed because the first one has already settled its startup answer. Its base
  // leads nowhere, so whatever it returns must come from the file.
  auto second = ApiClient::new_with_cookie_file(dir.path() / "cookies.json", service.config().response_key);
  (*second)->set_base("http://127.0.0.1:1");
  const auto restored = (*second)->startup_config(snapshot);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->to_json(), fetched->to_json());
}

// Gives each test its own service, directory and client, with nobody signed in. client_ is
// declared last and so is destroyed first, while the service and the directory still exist.
class SignedOut : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = ApiClient::new_with_cookie_file(cookie_path(), service_.config().response_key);
    // A fatal failure here leaves client_ null, and GoogleTest then skips the test body, so tests
    // may use client_ unchecked.
    ASSERT_TRUE(built);
    client_ = std::move(built).value();
    client_->set_base(service_.origin());
  }

  std::filesystem::path cookie_path() const { return dir_.path() / "cookies.json"; }

  // The error text of a sign-in and how long it took.
  std::pair<std::string, std::chrono::steady_clock::duration> failed_login(const std::string& user,
                                                                            const std::string& password) {
    const auto start = std::chrono::steady_clock::now();
    auto result = client_->login(user, password);
    const auto took = std::chrono::steady_clock::now() - start;
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. An
    // unexpected success yields an empty text, which also fails the caller's comparison.
    EXPECT_FALSE(result);
    return {result ? std::string() : err_to_string(result.error()), took};
  }

  DemoService service_;
  testing::TempDir dir_;
  std::unique_ptr<ApiClient> client_;
};

TEST_F(SignedOut, LoginGivesTheRecordAndKeepsTheSessionAcrossARestart) {
  auto user = client_->login(kActive, kPassword);
  ASSERT_TRUE(user) << user.error().log_text();
  const Json record = user->to_json();
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"username", "true_name", "traffic", "last_checkin", "reg_date", "balance",
                                            "class", "class_expire", "node_speedlimit", "node_connector", "pc_sub",
                                            "android_sub", "defaultProxy"}));
  EXPECT_GT(record["traffic"]["total"].get<double>(), 0.0);
  EXPECT_TRUE(record["pc_sub"].get<std::string>().starts_with(service_.origin() + "/sub/"));

  ASSERT_TRUE(client_->save_cookies(cookie_path()));
  EXPECT_EQ(testing::permission_bits(cookie_path()), 0600U);
  const auto file = *files::read_file(cookie_path());
  EXPECT_EQ(file.find(kPassword), std::string::npos);
  // Plays the restarted program: it never calls login, so userinfo has to get in on the cookies
  // saved above.
  auto restarted = ApiClient::new_with_cookie_file(cookie_path(), service_.config().response_key);
  (*restarted)->set_base(service_.origin());
  auto again = (*restarted)->userinfo();
  ASSERT_TRUE(again) << again.error().log_text();
  EXPECT_EQ(again->to_json(), record);
}

TEST_F(SignedOut, RefusedCredentialsAreTriedOnce) {
  const auto [text, took] = failed_login(kActive, "wrong-password");
  EXPECT_EQ(text, "CODE:400:邮箱或密码错误");
  // The pause before a second try is one second, so finishing sooner shows that a refusal was not
  // retried.
  EXPECT_LT(took, 1s);
}

TEST_F(SignedOut, ServerTroubleIsTriedTwiceOneSecondApart) {
  struct Case {
    Json fault;
    std::string expected;
  };
  // A refusal with code 500, an undecodable body and a bare HTTP 502 all count as server trouble,
  // unlike the code 400 for a wrong password.
  for (const auto& c : std::vector<Case>{{{{"answer", "code"}, {"code", 500}}, "CODE:500:demo refusal"},
                                         {{{"answer", "undecodable"}}, "CODE:500:服务器解析错误"},
                                         {{{"answer", "status"}, {"status", 502}}, "HTTP 502"}}) {
    service_.admin("faults/login", c.fault);
    const auto [text, took] = failed_login(kActive, kPassword);
    EXPECT_EQ(text, c.expected);
    EXPECT_GE(took, 1s) << c.expected;
  }
}

TEST_F(SignedOut, ContentNeedsTheSession) {
  auto refused = client_->anno();
  ASSERT_FALSE(refused);
  EXPECT_EQ(err_to_string(refused.error()), "CODE:401:登录已过期，请重新登录");
}

TEST_F(SignedOut, ContentRequestsGiveTheRecords) {
  ASSERT_TRUE(client_->login(kActive, kPassword));
  auto anno = client_->anno();
  ASSERT_TRUE(anno) << anno.error().log_text();
  EXPECT_EQ(anno->size(), 3U);
  auto online = client_->online();
  ASSERT_TRUE(online) << online.error().log_text();
  EXPECT_FALSE(online->empty());
  auto alert = client_->pc_alert();
  ASSERT_TRUE(alert) << alert.error().log_text();
  EXPECT_TRUE(alert->show);
  // The boundary lies between two neighbouring numbers: 30010 is offered an update, while 30011 is
  // already current.
  auto offered = client_->pc_update(30010);
  ASSERT_TRUE(offered) << offered.error().log_text();
  EXPECT_TRUE(offered->update);
  EXPECT_TRUE(offered->mac_intel.has_value());
  auto current = client_->pc_update(30011);
  ASSERT_TRUE(current);
  EXPECT_FALSE(current->update);
  // Surplus leading slashes in the path must not spoil the request.
  EXPECT_EQ(client_->fetch_encrypted_body("///anno").ok(), true);
}

TEST_F(SignedOut, EnvelopeFaultsKeepTheirKinds) {
  ASSERT_TRUE(client_->login(kActive, kPassword));
  struct Case {
    Json fault;
    std::string expected;
  };
  // An HTTP status is reported as such, while an answer that is not JSON becomes code 500. An
  // envelope lacking `info` is a decode error, one with code 200 but no data names the missing
  // field, and any other code is passed on with its own info text.
  for (const auto& c : std::vector<Case>{
           {{{"answer", "status"}, {"status", 502}}, "HTTP 502"},
           {{{"answer", "not-json"}}, "CODE:500:服务器解析错误"},
           {{{"answer", "envelope"}}, "decode: missing field `info`"},
           {{{"answer", "envelope"}, {"body", {{"code", 200}, {"info", "ok"}}}}, "CODE:200:missing data field"},
           {{{"answer", "code"}, {"code", 503}, {"info", "维护中"}}, "CODE:503:维护中"}}) {
    service_.admin("faults/userinfo", c.fault);
    auto user = client_->userinfo();
    ASSERT_FALSE(user) << c.expected;
    EXPECT_EQ(err_to_string(user.error()), c.expected);
  }
}

}  // namespace
}  // namespace quorvel
