/*
 * Drives an app's proxy modes through its command table, first against a running core and then
 * against the configuration file alone. In the first group a fixture writes a YAML file with known
 * groups, starts the core, and the tests compare three views of one change: the command's answer,
 * the core's own state and the settings file on disk. The second group starts no core: it changes
 * the configuration file in many ways and compares the kept parse with a fresh one. Both fixtures
 * build a new app per test, so no state passes from one test to the next.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "context/app_state.h"
#include "core/controller_client.h"
#include "session/auth.h"
#include "session/proxy_mode.h"
#include "session/proxy_status.h"
#include "subscription/subscription.h"
#include "support/local_server.h"
#include "support/test_app.h"
#include "util/files.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using nlohmann::json;
using testing::TempDir;
using testing::TestApp;

const std::filesystem::path kResources = std::filesystem::path(QUORVEL_BIN_DIR) / "resources";

// Nodes a1..a3 and b1, b2 (a1 answers on `live_port`, the others are closed),
// a main group of three nodes, a smaller one of two, an automatic group and a
// group of groups.
std::string groups_config(const std::string& secret, int live_port) {
  // The name goes between double quotes unescaped, so it must hold no quote or backslash. For
  // example, node("a2", 1) gives a line with name: "a2" and port: 1.
  const auto node = [](const std::string& name, int port) {
    return "  - {name: \"" + name + "\", type: socks5, server: 127.0.0.1, port: " + std::to_string(port) + "}\n";
  };
  // Small stands before Main, so taking the first select group instead of the largest would show
  // up in the tests. Groups also has three members, but they are groups and not nodes. "a 4"
  // belongs to no group: it is reached by name alone, and its space makes the delay request depend
  // on path encoding.
  return "port: 4780\nsocks-port: 4781\nexternal-controller: 127.0.0.1:4788\nsecret: \"" + secret + "\"\n" +
         "proxies:\n" + node("a1", live_port) + node("a2", 1) + node("a3", 1) + node("b1", 1) + node("b2", 1) +
         node("a 4", 1) +
         "proxy-groups:\n"
         "  - {name: Small, type: select, proxies: [DIRECT, b1, b2]}\n"
         "  - {name: Main, type: select, proxies: [DIRECT, a1, a2, a3]}\n"
         "  - {name: Auto, type: url-test, proxies: [a1, a2], url: 'http://127.0.0.1/generate_204', interval: 300}\n"
         "  - {name: Groups, type: select, proxies: [Main, Small, Auto]}\n"
         "rules:\n  - MATCH,Main\n";
}

// Runs each test against a core started on the file from groups_config.
class ProxyModes : public ::testing::Test {
 protected:
  // The order matters: the controller secret is read after init_app and written into the file, and
  // the file must be in place before start_clash reads it. A fatal failure here makes GoogleTest
  // skip the test body.
  void SetUp() override {
    ASSERT_TRUE(t_.setup().ok());
    ASSERT_TRUE(t_.invoke("init_app").ok);
    const std::string secret = t_.app().state().controller_secret.get();
    ASSERT_TRUE(files::write_atomic(t_.app().state().config_path, groups_config(secret, node_.port())).ok());
    const auto started = t_.invoke("start_clash");
    ASSERT_TRUE(started.ok) << started.value;
  }

  json selection() { return t_.invoke("get_proxy_selection").value; }
  json proxies() { return t_.invoke("get_proxies").value["proxies"]; }
  // Parsed from disk at each call, so a check on it proves what was saved and not what the app
  // holds in memory.
  json settings() { return json::parse(files::read_file(t_.app().state().configs_json_path()).value()); }
  std::string core_mode() { return t_.invoke("get_clash_config").value["mode"]; }

  // A choice made behind the application's back, as the core's own dashboard would.
  void choose(const std::string& group, const std::string& node) {
    // The group name becomes part of the URL path, hence the encoding. A failed ASSERT leaves just
    // this helper; the calling test goes on.
    ASSERT_TRUE(clash_put(t_.controller(), "/proxies/" + encode_path_segment(group), json{{"name", node}}).ok());
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
  // the returned JSON is the error and not a selection.
  json set_mode(const std::string& mode) {
    const auto applied = t_.invoke("set_proxy_mode", {{"mode", mode}});
    EXPECT_TRUE(applied.ok) << applied.value;
    return applied.value;
  }

  // Counts since the app was set up, so a test has to compare two counts to learn whether a step
  // sent an event.
  std::size_t mode_events() {
    std::size_t found = 0;
    for (const auto& [name, payload] : t_.shell().page_events()) found += name == "proxy-mode-changed";
    return found;
  }

  // Declared before t_ and so destroyed after it: the port that a1 points to stays open for as
  // long as the app lives. The empty callback adds no routes, since the tests need just the port.
  LocalServer node_{[](httplib::Server&, LocalServer&) {}};
  TestApp t_{std::make_shared<TempDir>(), LaunchOptions{}, "none", kResources};
};

// Main wins with a1, a2 and a3 against b1 and b2 in Small. No mode has been set at this point, so
// the first block also fixes smart as the starting mode.
TEST_F(ProxyModes, SmartPicksTheLargestSelectGroupAndResetsTheOthers) {
  const json started = selection();
  EXPECT_EQ(started["mode"], "smart");
  EXPECT_EQ(started["mainGroup"], "Main");
  EXPECT_EQ(started["selector"], "Main");
  std::vector<std::string> names;
  for (const auto& node : started["nodes"]) names.push_back(node["name"]);
  EXPECT_THAT(names, ElementsAre("a1", "a2", "a3")) << "DIRECT is no node";
  EXPECT_TRUE(started["nodes"][0]["history"].is_array()) << "nodes carry the core's whole entry";

  // The home node is chosen first, then two other groups are changed directly in the core. Setting
  // smart again, although it is already the mode, must still do the clean-up: Small goes from b2
  // back to DIRECT and Auto loses its fixed a2, while Main keeps a3.
  ASSERT_TRUE(t_.invoke("select_home_proxy", {{"proxy", "a3"}}).ok);
  choose("Small", "b2");
  choose("Auto", "a2");
  const json smart = set_mode("smart");
  EXPECT_EQ(smart["selected"], "a3") << "the home node stays";
  const json after = proxies();
  EXPECT_EQ(after["Small"]["now"], "DIRECT") << "back to the first member in the file";
  EXPECT_EQ(after["Auto"]["fixed"], "") << "the hand-fixed choice is cleared";
  EXPECT_EQ(core_mode(), "rule");
  EXPECT_EQ(settings()["homeProxy"], "a3");
}

TEST_F(ProxyModes, GlobalSelectsInGlobalAndAdvancedTouchesNothing) {
  // Chosen while still in smart mode, so finding a2 selected under GLOBAL shows that the home node
  // is carried over into the new mode.
  ASSERT_TRUE(t_.invoke("select_home_proxy", {{"proxy", "a2"}}).ok);
  const json global = set_mode("global");
  EXPECT_EQ(global["selector"], "GLOBAL");
  EXPECT_EQ(global["selected"], "a2");
  EXPECT_EQ(core_mode(), "global");
  // A home choice made in global mode is stored too. The last check of this test relies on this a1
  // still being the stored home node.
  ASSERT_TRUE(t_.invoke("select_home_proxy", {{"proxy", "a1"}}).ok);
  EXPECT_EQ(settings()["currentSelector"], "GLOBAL");

  // Smart mode would put Small back to DIRECT; advanced mode must leave b1 as it is. The core runs
  // in rule mode for both, so the difference lies in the selections and not in the core's mode.
  choose("Small", "b1");
  const json advanced = set_mode("advanced");
  EXPECT_EQ(advanced["selector"], nullptr);
  EXPECT_EQ(advanced["nodes"], json::array());
  EXPECT_EQ(proxies()["Small"]["now"], "b1");
  EXPECT_EQ(core_mode(), "rule");
  ASSERT_TRUE(t_.invoke("select_selector", {{"selector", "Small"}, {"proxy", "b2"}}).ok);
  EXPECT_EQ(proxies()["Small"]["now"], "b2");
  EXPECT_EQ(settings()["homeProxy"], "a1") << "advanced choices are not remembered";
}

// The mode being left decides which node wins. Leaving advanced, Main's current a1 replaces the
// stored a3. Leaving global, the stored a3 replaces the a2 that was set in Main meanwhile.
TEST_F(ProxyModes, ComingFromAdvancedTheManualChoiceWins) {
  ASSERT_TRUE(t_.invoke("select_home_proxy", {{"proxy", "a3"}}).ok);
  set_mode("advanced");
  ASSERT_TRUE(t_.invoke("select_selector", {{"selector", "Main"}, {"proxy", "a1"}}).ok);
  EXPECT_EQ(set_mode("smart")["selected"], "a1");

  ASSERT_TRUE(t_.invoke("select_home_proxy", {{"proxy", "a3"}}).ok);
  set_mode("global");
  choose("Main", "a2");
  EXPECT_EQ(set_mode("smart")["selected"], "a3") << "from global the home node wins";
}

TEST_F(ProxyModes, SelectionCommandsRefuseWhatTheModeDoesNotAllow) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // These all run in smart mode, where a group or DIRECT does not count as a node. The two
  // set_mode cases fail at different checks: "rule" is not an accepted spelling, while "Direct" is
  // spelled correctly but has no matching proxy mode.
  const std::vector<Case> cases{
      {"select_home_proxy", {{"proxy", "Main"}}, "select a concrete node available in the current mode"},
      {"select_home_proxy", {{"proxy", "DIRECT"}}, "select a concrete node available in the current mode"},
      {"select_selector", {{"selector", "Small"}, {"proxy", "b1"}}, "proxy group selection requires advanced mode"},
      {"select_proxy", {{"selector", "Small"}, {"proxy", "b1"}}, "proxy group selection requires advanced mode"},
      {"set_mode", {{"mode", "rule"}}, "invalid mode: rule, must be Rule/Global/Direct"},
      {"set_mode", {{"mode", "Direct"}}, "use smart, global, or advanced mode"},
  };
  for (const auto& c : cases) EXPECT_EQ(t_.invoke(c.command, c.args).value, c.error) << c.command << c.args;
  // Unlike set_mode, this command takes lower-case names, and a wrong one is refused as a bad
  // argument. Just the start of the message is compared.
  EXPECT_THAT(t_.invoke("set_proxy_mode", {{"mode", "Smart"}}).value.get<std::string>(),
              StartsWith("invalid args `mode` for command `set_proxy_mode`"));

  // The older-style name "Global" ends up as the stored proxy mode "global", and success is
  // answered with null.
  EXPECT_EQ(t_.invoke("set_mode", {{"mode", "Global"}}).value, nullptr);
  EXPECT_EQ(settings()["proxyMode"], "global");
  // Has to come last, because in advanced mode the rule turns round: home choices are refused and
  // group choices are allowed.
  set_mode("advanced");
  EXPECT_EQ(t_.invoke("select_home_proxy", {{"proxy", "a1"}}).value, "advanced mode requires proxy group selection");
}

TEST_F(ProxyModes, AnUnwritableSettingsFilePutsTheCoreModeBack) {
  const auto settings_path = t_.app().state().configs_json_path();
  // A directory in the file's place makes the save fail whatever the user's permissions are, even
  // for root. The file has to go first, as a directory cannot be created over it.
  std::filesystem::remove(settings_path);
  std::filesystem::create_directory(settings_path);
  // Taken just before the failing call, so that equal counts afterwards mean the page was not told
  // of a change that did not last.
  const auto events = mode_events();
  const auto failed = t_.invoke("set_proxy_mode", {{"mode", "global"}});
  ASSERT_FALSE(failed.ok);
  EXPECT_THAT(failed.value.get<std::string>(), StartsWith("save proxy mode failed (core mode restored): "));
  // Asks the core itself, since the error text merely claims that the mode was restored.
  EXPECT_EQ(core_mode(), "rule");
  EXPECT_EQ(mode_events(), events);
}

TEST_F(ProxyModes, TheDirectOnlyConfigurationRunsDirectInEveryMode) {
  ASSERT_TRUE(subscription::write_direct_config(t_.app().state().config_path, t_.app().state().controller_secret.get()));
  // The core is already running with the file from SetUp, so it must reload to see the new one.
  // The new file carries the same secret, which keeps the app's controller calls accepted.
  ASSERT_TRUE(t_.invoke("reload_clash_config", {{"path", t_.app().state().config_path.string()}}).ok);
  // With the usual file these modes give the core rule, global and rule. Here the configuration
  // overrides that, and no nodes are offered in any of the three.
  for (const char* mode : {"smart", "global", "advanced"}) {
    const json state = set_mode(mode);
    EXPECT_EQ(state["nodes"], json::array()) << mode;
    EXPECT_EQ(core_mode(), "direct") << mode;
  }
}

TEST_F(ProxyModes, LatencyThroughTheCore) {
  const auto live = t_.invoke("test_delay", {{"name", "a1"}});
  ASSERT_TRUE(live.ok) << live.value;
  EXPECT_GT(live.value.get<int>(), 0);
  // Port 1 is closed, so the core answers 503. The message shows the name with its plain space and
  // not the encoded form used in the request.
  const auto closed = t_.invoke("test_delay", {{"name", "a 4"}});
  ASSERT_FALSE(closed.ok);
  EXPECT_THAT(closed.value.get<std::string>(), StartsWith("GET /proxies/a 4/delay: 503 Service Unavailable"));

  // The group tested is Main. Nodes that do not answer are left out of the result map, so it has
  // one entry for a1 instead of three.
  const auto group = proxy_status::run_group_delay(t_.context());
  ASSERT_TRUE(group.ok()) << group.error().text;
  EXPECT_EQ(group->size(), 1u) << "only a1 answers";
  EXPECT_GT(group->at("a1"), 0);
  auto status = proxy_status::fetch_status(t_.context());
  ASSERT_TRUE(status.ok()) << status.error().text;
  // Merges the map into the status cells: a1 is found and gets a Delay, while a2 is missing from
  // the map and becomes Failed. The size is asserted before the cells are indexed.
  proxy_status::apply_delay_results(status->cells, *group);
  ASSERT_EQ(status->cells.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<proxy_status::Delay>(status->cells[0].second));
  EXPECT_TRUE(std::holds_alternative<proxy_status::Failed>(status->cells[1].second));

  // A failed ping is a successful command whose delay is -1, both for a refused port and for a
  // name that cannot resolve (.invalid is a reserved domain). The extra parentheses keep the macro
  // from splitting the braces at the comma.
  for (const auto& [host, port] : std::vector<std::pair<std::string, int>>{{"127.0.0.1", 1}, {"nowhere.invalid", 80}}) {
    EXPECT_EQ(t_.invoke("tcp_ping", {{"host", host}, {"port", port}}).value, (json{{"delay", -1}})) << host;
  }
  // Zero is allowed, as a connection within the machine can be too quick to measure.
  EXPECT_GE(t_.invoke("tcp_ping", {{"host", "127.0.0.1"}, {"port", node_.port()}}).value["delay"].get<int>(), 0);
}

TEST_F(ProxyModes, ProfilesAreListedAndSwitchedByPlainName) {
  const auto dir = t_.app().state().clash_configs_dir();
  const std::string secret = t_.app().state().controller_secret.get();
  ASSERT_TRUE(files::write_atomic(dir / "other.yml", groups_config(secret, node_.port())).ok());
  // The extension is matched with its case, so this file must be absent from the list below.
  ASSERT_TRUE(files::write_atomic(dir / "SHOUT.YML", "proxies: []\n").ok());
  std::vector<std::string> names;
  const json listed = t_.invoke("list_profiles").value;
  for (const auto& profile : listed["profiles"]) names.push_back(profile["name"]);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("config.yaml", "other.yml"));
  EXPECT_EQ(listed["currentProfile"], t_.app().state().config_path.string());

  // A name too long for the file system is missing like any other, and the app stays up.
  const std::string too_long(300, 'a');
  // Covers a path that climbs out of the directory, names that stand for a directory, and a name
  // with a NUL inside. That last one is built with its length, 3, because a plain C string would
  // end after the "a". The error must repeat each name in full.
  for (const std::string& name : {std::string("../configs.json"), std::string("missing.yaml"), std::string(),
                                 std::string(".."), too_long, std::string("a\0b", 3)}) {
    EXPECT_EQ(t_.invoke("switch_profile", {{"name", name}}).value, "profile not found: " + name);
  }
  // Shows that the dns section found after the switch was added by the switch and was not in the
  // file as written.
  ASSERT_THAT(*files::read_file(dir / "other.yml"), ::testing::Not(::testing::HasSubstr("dns:")));
  const auto switched = t_.invoke("switch_profile", {{"name", "other.yml"}});
  ASSERT_TRUE(switched.ok) << switched.value;
  EXPECT_THAT(*files::read_file(dir / "other.yml"), ::testing::HasSubstr("\ndns:\n  enable: true\n"));
  EXPECT_EQ(settings()["currentProfile"], (dir / "other.yml").string());
}

// The configuration file's groups as read for the selection view, against a
// fresh parse of the file in use, through every way that file changes.
class ProxyConfigReads : public ::testing::Test {
 protected:
  // No init_app and no core: these tests read the file directly, so they write it themselves and
  // need its directory to exist.
  void SetUp() override {
    ASSERT_TRUE(t_.setup().ok());
    active_ = t_.app().state().config_path;
    profile_ = t_.app().state().clash_configs_dir() / "other.yaml";
    ASSERT_TRUE(files::create_dirs(active_.parent_path()).ok());
  }

  // The size of the text depends on the name alone, so Alpha, Bravo, Carol and Delta give files of
  // equal size. The steps below count on that.
  static std::string groups(const std::string& name) {
    return "proxy-groups:\n  - {name: " + name + ", type: select, proxies: [DIRECT, n1]}\n";
  }

  // Through a sibling and a rename, with the given modification time.
  static void replace(const std::filesystem::path& path, const std::string& text,
                      std::filesystem::file_time_type modified) {
    // The time is set on the sibling before the rename, so the new file appears at `path` complete
    // and with its final time. The path then leads to a different file, even when size and time
    // are equal.
    const auto sibling = path.string() + ".new";
    ASSERT_TRUE(files::write_in_place(sibling, text).ok());
    std::filesystem::last_write_time(sibling, modified);
    std::filesystem::rename(sibling, path);
  }

  // Keeps the same file at the path, so a change can be noticed just by its size, time or content.
  static void rewrite_in_place(const std::filesystem::path& path, const std::string& text,
                               std::filesystem::file_time_type modified) {
    ASSERT_TRUE(files::write_in_place(path, text).ok());
    std::filesystem::last_write_time(path, modified);
  }

  std::filesystem::path in_use() { return proxy_mode::configuration_in_use(t_.context()); }

  // Goes past whatever read_proxy_config keeps, which makes it the yardstick for what a read
  // should return.
  Result<proxy_mode::ProxyConfig> fresh_parse() {
    auto text = files::read_file(in_use());
    if (!text) return text.error();
    return proxy_mode::parse_proxy_config(*text);
  }

  TestApp t_;
  std::filesystem::path active_;
  std::filesystem::path profile_;
};

TEST_F(ProxyConfigReads, FollowTheFileInUseAndKeepNoFailure) {
  ASSERT_TRUE(files::write_atomic(active_, groups("Alpha")).ok());
  ASSERT_TRUE(files::write_atomic(profile_, groups("Profile") + "  - {name: Auto, type: url-test, proxies: [n1]}\n").ok());
  const auto first = std::filesystem::last_write_time(active_);
  // One second apart, so that the two times differ even on a file system that stores them
  // coarsely.
  const auto later = first + std::chrono::seconds(1);
  struct Step {
    const char* change;
    std::function<void()> make;
    const char* error;  // the start of the error, or null for the groups of a fresh parse
  };
  // The steps build on each other and must stay in this order. Carol has Bravo's size and time, so
  // the replaced file itself is the clue. Delta goes back to the earlier time, so looking for a
  // newer time is not enough. Echo-Foxtrot keeps Delta's time but is seven characters longer.
  const std::vector<Step> steps{
      {"first read", [] {}, nullptr},
      {"replaced by rename: same size, new time", [&] { replace(active_, groups("Bravo"), later); }, nullptr},
      {"replaced by rename: same size and time", [&] { replace(active_, groups("Carol"), later); }, nullptr},
      {"rewritten in place: same size, new time", [&] { rewrite_in_place(active_, groups("Delta"), first); }, nullptr},
      {"edited in place: longer, same time", [&] { rewrite_in_place(active_, groups("Echo-Foxtrot"), first); },
       nullptr},
      {"switched to a profile", [&] { ASSERT_TRUE(t_.context().settings().store("currentProfile", profile_.string())); },
       nullptr},
      {"switched back", [&] { ASSERT_TRUE(t_.context().settings().store("currentProfile", active_.string())); },
       nullptr},
      {"removed", [&] { std::filesystem::remove(active_); }, "read proxy config: "},
      {"not YAML", [&] { ASSERT_TRUE(files::write_atomic(active_, "proxy-groups: [unclosed\n").ok()); },
       "parse proxy config: "},
      {"fixed", [&] { ASSERT_TRUE(files::write_atomic(active_, groups("Golf")).ok()); }, nullptr},
  };
  for (const Step& step : steps) {
    step.make();
    const auto read = proxy_mode::read_proxy_config(t_.context());
    if (step.error != nullptr) {
      ASSERT_FALSE(read.ok()) << step.change;
      EXPECT_THAT(read.error().text, StartsWith(step.error)) << step.change;
      // Read twice, so that neither an earlier good parse nor an empty result is handed out once
      // the file has failed.
      EXPECT_FALSE(proxy_mode::read_proxy_config(t_.context()).ok()) << step.change << ": a failure stays one";
      continue;
    }
    ASSERT_TRUE(read.ok()) << step.change << ": " << read.error().text;
    const auto expected = fresh_parse();
    ASSERT_TRUE(expected.ok()) << step.change;
    EXPECT_EQ(**read, *expected) << step.change << ": " << (*read)->groups.front().name;
    const auto again = proxy_mode::read_proxy_config(t_.context());
    ASSERT_TRUE(again.ok()) << step.change;
    // Compares addresses, not contents. The first result is still held by `read`, so a second
    // parse could not land at the same address by chance.
    EXPECT_EQ(again->get(), read->get()) << step.change << ": an unchanged file is not parsed again";
  }
}

// Readers on several threads while the file is replaced under them: each
// sees one whole version, and once it is replaced, the new one.
TEST_F(ProxyConfigReads, ConcurrentReadersSeeWholeVersions) {
  ASSERT_TRUE(files::write_atomic(active_, groups("Old")).ok());
  std::atomic<bool> replaced{false};
  std::atomic<int> stale_after_replace{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int reader = 0; reader < 3; ++reader) {
    readers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // Must be loaded before the read. If it is already true, the new file was in place before
        // the read began, and "Old" would be stale. If it is false, either name is right, as the
        // file may change during the read.
        const bool after = replaced.load();
        const auto read = proxy_mode::read_proxy_config(t_.context());
        // A failed read gets a name that is neither version, so it is counted as wrong: the
        // replacement must not leave a moment without a readable file.
        const std::string name = read ? (*read)->groups.at(0).name : "failed";
        if (name != "Old" && name != "New") ++wrong;
        if (after && name != "New") ++stale_after_replace;
      }
    });
  }
  ASSERT_TRUE(files::write_atomic(active_, groups("New")).ok());
  // Set after write_atomic has returned; setting it earlier would count correct reads of the old
  // file as stale.
  replaced.store(true);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(stale_after_replace.load(), 0);
}

}  // namespace
}  // namespace quorvel
