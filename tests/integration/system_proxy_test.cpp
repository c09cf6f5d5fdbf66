/*
 * Checks how the system proxy is switched on, switched off and read back through the networksetup
 * and gsettings back ends, and how a back end is chosen. Most tests run fake programs that keep
 * settings in a JSON state file, found through an environment variable that the fake's owner
 * object holds for its lifetime. A test writes the starting state, drives a facility directly or
 * through the proxy functions, then reads the state file for the resulting settings and, where
 * order or silence matters, the recorded calls. An in-memory facility scripts failures that depend
 * on which step fails, and captured log records show what was announced.
 */
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include <net/if.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "platform/system_proxy.h"
#include "platform/system_proxy_gsettings.h"
#include "platform/system_proxy_networksetup.h"
#include "session/proxy.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/log.h"
#include "util/utf8.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ScopedEnv;
using testing::TempDir;
using Calls = std::vector<std::vector<std::string>>;

// Holds the fake programs under the real names, networksetup and gsettings. Tests pass their full
// path, or put this directory first on PATH when the lookup itself is tested.
const fs::path kFixtures = fs::path(QUORVEL_SOURCE_DIR) / "tests" / "fixtures";
// The comma-joined form that SystemProxySetting carries. The state files hold the same five
// entries as a JSON list, so a read has to join them and an apply has to split them.
const std::string kBypass = "127.0.0.1,localhost,192.168.0.0/16,10.0.0.0/8,*.local";

// The records the proxy module logs while the object lives, as "level text".
class LogCapture {
 public:
  // The ring keeps the last 16 records and drops older ones, which is ample for tests that expect
  // at most one or two.
  LogCapture() : logger_(log::get("proxy::proxy")), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    logger_->sinks().push_back(sink_);
  }
  // Removes whatever sink is last, not this object's own by identity. Captures on the same logger
  // must therefore end in reverse order of their start, and nothing else may append a sink in
  // between.
  ~LogCapture() { logger_->sinks().pop_back(); }

  // Works on the raw records, oldest first, so the logger's output pattern with its timestamps
  // does not reach the expected texts.
  std::vector<std::string> lines() {
    std::vector<std::string> lines;
    for (const auto& record : sink_->last_raw()) {
      const auto level = spdlog::level::to_string_view(record.level);
      // Both views are turned into strings by pointer and length, because neither is promised to
      // end in a null character.
      lines.push_back(std::string(level.data(), level.size()) + " " +
                      std::string(record.payload.data(), record.payload.size()));
    }
    return lines;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// Matches a whole argument list, so a call with one more or one different argument does not count.
bool has_call(const Calls& calls, const std::vector<std::string>& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Parses the file anew on each call, so the result is a snapshot that later program runs do not
// change. The bytes pass through utf8::lossy because json::parse throws on invalid UTF-8, and one
// test stores a service name with such a byte. The file must exist, as the read result is
// dereferenced unchecked.
json read_state(const fs::path& path) { return json::parse(utf8::lossy(*files::read_file(path))); }

// A Mac as the fake networksetup sees it, in a state file of this test's own.
class FakeMac {
 public:
  // Takes the text as it is, so a test can store bytes that json::dump would refuse with an
  // exception. The members are already built when the body runs, so the directory exists before
  // the file is written.
  explicit FakeMac(const std::string& state_json) {
    EXPECT_TRUE(files::write_atomic(state_path(), state_json).ok());
  }
  explicit FakeMac(const json& services) : FakeMac(json{{"services", services}}.dump()) {}

  // The facility whose outbound traffic leaves through `device`.
  std::unique_ptr<SystemProxy> facility(Result<std::string> device = std::string("en0")) const {
    // The device is captured by value, so the facility does not depend on the caller's argument.
    // Passing an error instead of a name plays a machine without an outbound route. The FakeMac
    // must outlive the use of the facility, since the fake program finds its state through env_.
    return make_networksetup_system_proxy((kFixtures / "networksetup").string(), [device] { return device; });
  }

  // Gives a copy of the first service with that name. A miss is recorded as a failure and gives a
  // null value, because a function that returns a value cannot use the ASSERT macros.
  json service(const std::string& name) const {
    const json state = read_state(state_path());
    for (const auto& service : state["services"]) {
      if (service["name"] == name) return service;
    }
    ADD_FAILURE() << "no service " << name;
    return {};
  }

  // One kind of proxy as "host:port on|off".
  std::string proxy(const std::string& service_name, const std::string& kind) const {
    const json proxy = service(service_name)[kind];
    return proxy["server"].get<std::string>() + ":" + std::to_string(proxy["port"].get<int>()) +
           (proxy["enabled"].get<bool>() ? " on" : " off");
  }

  // The order is web, secure web, SOCKS, and the expected lists rely on it. It is the reverse of
  // the order in which an apply writes the kinds.
  std::vector<std::string> proxies(const std::string& service_name) const {
    return {proxy(service_name, "webproxy"), proxy(service_name, "securewebproxy"),
            proxy(service_name, "socksfirewallproxy")};
  }

  // One entry per program run, holding its arguments without the program name. The constructors
  // write no such list, so this can be read only after the fake has run or forget_calls has stored
  // an empty one.
  Calls calls() const { return read_state(state_path())["calls"].get<Calls>(); }

  // Keeps the calls that write, which networksetup names with a leading "-set". Reads and listings
  // drop out, so an empty result means that nothing was changed.
  Calls setting_calls() const {
    Calls found;
    for (auto& call : calls()) {
      if (call.front().starts_with("-set")) found.push_back(std::move(call));
    }
    return found;
  }

  // Empties the history but keeps the services as they are, so a test can look at the calls of its
  // second step alone. The assertion leaves only this helper when it fails, not the calling test.
  void forget_calls() const {
    json state = read_state(state_path());
    state["calls"] = json::array();
    ASSERT_TRUE(files::write_atomic(state_path(), state.dump()).ok());
  }

 private:
  fs::path state_path() const { return dir_.path() / "networksetup.json"; }

  // Must stay above env_, whose initializer asks it for the path. Destruction runs the other way
  // round: the variable is restored before the directory goes.
  TempDir dir_;
  ScopedEnv env_{"FAKE_NETWORKSETUP_STATE", (dir_.path() / "networksetup.json").string()};
};

json proxy_kind(const std::string& server, int port, bool enabled) {
  return {{"server", server}, {"port", port}, {"enabled", enabled}};
}

// Gives all three kinds the same values, so a read reports them whichever kind it settles on. They
// are spelled out in full because a test may call proxies() before the fake program has run. The
// one bypass entry shows whether switching off leaves that list alone.
json wifi_with(const json& kind) {
  return {{"name", "Wi-Fi"}, {"device", "en0"}, {"webproxy", kind}, {"securewebproxy", kind},
          {"socksfirewallproxy", kind}, {"bypassDomains", {"example.com"}}};
}

// A GNOME desktop as the fake gsettings sees it.
class FakeGnome {
 public:
  // Writes no state file, so the fake starts from its own defaults. Until it has run, schemas()
  // has nothing to read.
  FakeGnome() = default;
  explicit FakeGnome(const json& schemas) {
    EXPECT_TRUE(files::write_atomic(state_path(), json{{"schemas", schemas}}.dump()).ok());
  }

  std::unique_ptr<SystemProxy> facility() const {
    return make_gsettings_system_proxy((kFixtures / "gsettings").string());
  }

  json schemas() const { return read_state(state_path())["schemas"]; }

  // Without a state file no call can have been recorded, so the answer is empty instead of a
  // failed read.
  Calls setting_calls() const {
    if (!fs::exists(state_path())) return {};
    Calls found;
    for (auto& call : read_state(state_path())["calls"].get<Calls>()) {
      if (call.front() == "set") found.push_back(std::move(call));
    }
    return found;
  }

 private:
  fs::path state_path() const { return dir_.path() / "gsettings.json"; }

  TempDir dir_;
  ScopedEnv env_{"FAKE_GSETTINGS_STATE", (dir_.path() / "gsettings.json").string()};
};

// For faults no real program can be made to show: a read that fails only the second time.
class ScriptedProxy : public SystemProxy {
 public:
  std::string_view name() const override { return "scripted"; }
  Result<SystemProxySetting> read() override {
    // Each read uses up one scripted result. A test must queue at least as many as the code under
    // test will ask for, since taking the front of an empty deque is undefined.
    auto next = reads.front();
    reads.pop_front();
    return next;
  }
  // Records the setting before answering, so applied counts attempts, including those that
  // apply_result turns into failures.
  Status apply(const SystemProxySetting& setting) override {
    applied.push_back(setting);
    return apply_result;
  }
  // Keeps only the port, because the tests that use this class ask just whether the SOCKS step
  // took place.
  void point_socks_at(const std::string&, std::uint16_t port) override { socks_ports.push_back(port); }

  std::deque<Result<SystemProxySetting>> reads;
  Status apply_result;
  std::vector<SystemProxySetting> applied;
  std::vector<std::uint16_t> socks_ports;
};

// The whole history is compared, so an added, missing or reordered call fails. The device en0 is
// first turned into the service Wi-Fi, then all three kinds get the HTTP port 4780, each with its
// address before its state. Because the SOCKS port differs, the services are listed and SOCKS
// alone is moved to 4781 by a second pair of calls. The disabled Bluetooth service is not touched.
TEST(SystemProxyControl, EnableRunsNetworksetupOnTheDefaultServiceInOrder) {
  FakeMac mac(json::array({{{"name", "Wi-Fi"}, {"device", "en0"}},
                           {{"name", "Bluetooth PAN"}, {"device", "en6"}, {"enabled", false}}}));
  auto facility = mac.facility();
  LogCapture log;

  ASSERT_TRUE(proxy::enable_system_proxy(*facility, 4780, 4781).ok());

  EXPECT_EQ(mac.calls(), (Calls{
                             {"-listallhardwareports"},
                             {"-setsocksfirewallproxy", "Wi-Fi", "127.0.0.1", "4780"},
                             {"-setsocksfirewallproxystate", "Wi-Fi", "on"},
                             {"-setsecurewebproxy", "Wi-Fi", "127.0.0.1", "4780"},
                             {"-setsecurewebproxystate", "Wi-Fi", "on"},
                             {"-setwebproxy", "Wi-Fi", "127.0.0.1", "4780"},
                             {"-setwebproxystate", "Wi-Fi", "on"},
                             {"-setproxybypassdomains", "Wi-Fi", "127.0.0.1", "localhost", "192.168.0.0/16",
                              "10.0.0.0/8", "*.local"},
                             {"-listallnetworkservices"},
                             {"-setsocksfirewallproxy", "Wi-Fi", "127.0.0.1", "4781"},
                             {"-setsocksfirewallproxystate", "Wi-Fi", "on"},
                         }));
  EXPECT_THAT(mac.proxies("Wi-Fi"), ElementsAre("127.0.0.1:4780 on", "127.0.0.1:4780 on", "127.0.0.1:4781 on"));
  EXPECT_EQ(mac.service("Wi-Fi")["bypassDomains"],
            json({"127.0.0.1", "localhost", "192.168.0.0/16", "10.0.0.0/8", "*.local"}));
  EXPECT_THAT(log.lines(), ElementsAre("info system proxy enabled (http=4780 socks=4781)"));
}

// The two steps of enabling look for their service in different ways. The first uses the service
// of the outbound device, the second the first enabled service in the listing. With LAN listed
// before Wi-Fi and en0 outbound, Wi-Fi gets 4780 for all three kinds while LAN gets only SOCKS on
// 4781.
TEST(SystemProxyControl, EnablePointsWhichServicesWhereByPortsAndServiceOrder) {
  const json lan = {{"name", "USB 10/100/1000 LAN"}, {"device", "en7"}};
  const json wifi = {{"name", "Wi-Fi"}, {"device", "en0"}};
  const json bluetooth = {{"name", "Bluetooth PAN"}, {"device", "en6"}, {"enabled", false}};
  // An empty server and port 0, as a service looks that neither step has written to.
  const std::string off = ":0 off";
  struct Case {
    const char* name;
    json services;
    Result<std::string> device;
    std::uint16_t http_port, socks_port;
    std::map<std::string, std::vector<std::string>> expected;  // web, secure web, SOCKS per service
    // Tells whether the SOCKS step ran: equal ports such as 7890 and 7890 leave it nothing to do,
    // so no listing is expected.
    bool lists_services;
  };
  const Case cases[] = {
      {"equal ports: one port for all, no service listing", json::array({wifi}), std::string("en0"), 7890, 7890,
       {{"Wi-Fi", {"127.0.0.1:7890 on", "127.0.0.1:7890 on", "127.0.0.1:7890 on"}}}, false},
      {"the first enabled listed service gets the SOCKS port", json::array({bluetooth, lan, wifi}), std::string("en0"),
       4780, 4781,
       {{"Wi-Fi", {"127.0.0.1:4780 on", "127.0.0.1:4780 on", "127.0.0.1:4780 on"}},
        {"USB 10/100/1000 LAN", {off, off, "127.0.0.1:4781 on"}},
        {"Bluetooth PAN", {off, off, off}}},
       true},
      {"no outbound device: the first listed service is the default", json::array({lan, wifi}),
       make_error("outbound address: Network is unreachable"), 4780, 4781,
       {{"USB 10/100/1000 LAN", {"127.0.0.1:4780 on", "127.0.0.1:4780 on", "127.0.0.1:4781 on"}},
        {"Wi-Fi", {off, off, off}}},
       true},
      {"a device without hardware port falls back the same way", json::array({lan, wifi}), std::string("utun3"), 4780,
       4781,
       {{"USB 10/100/1000 LAN", {"127.0.0.1:4780 on", "127.0.0.1:4780 on", "127.0.0.1:4781 on"}},
        {"Wi-Fi", {off, off, off}}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMac mac(c.services);
    // A device that is an error, or one like utun3 that belongs to no service here, makes the
    // first step fall back to the first listed service. Then both steps meet on LAN.
    ASSERT_TRUE(proxy::enable_system_proxy(*mac.facility(c.device), c.http_port, c.socks_port).ok());
    for (const auto& [service, proxies] : c.expected) EXPECT_EQ(mac.proxies(service), proxies) << service;
    EXPECT_EQ(c.lists_services, has_call(mac.calls(), {"-listallnetworkservices"}));
  }
}

// The services are given as raw text because one name holds a byte that is not UTF-8. Enabling
// succeeds in each case, even when the listing offers no service and the SOCKS port is left as the
// first step wrote it.
TEST(SystemProxyControl, SocksStepReadsTheServiceListingLikeNetworksetupWritesIt) {
  const std::string wifi = R"({"name": "Wi-Fi", "device": "en0"})";
  struct Case {
    const char* name;
    std::string services;
    // No value means that no call may follow the listing.
    std::optional<std::string> socks_service;
  };
  // In the last case Wi-Fi comes first and is enabled, yet it is not chosen: one bad byte in a
  // later name rules out the whole listing, not just its own line.
  const Case cases[] = {
      {"only disabled or blank lines after the header",
       R"([{"name": "Wi-Fi", "device": "en0", "enabled": false}, {"name": "   "}])", std::nullopt},
      {"a leading blank line is passed over and the name trimmed",
       R"([{"name": ""}, {"name": "  USB LAN  "}, )" + wifi + "]", "USB LAN"},
      {"a listing that is not UTF-8 is not used", "[" + wifi + ", {\"name\": \"Caf\xe9\"}]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMac mac(R"({"services": )" + c.services + "}");
    ASSERT_TRUE(proxy::enable_system_proxy(*mac.facility(), 4780, 4781).ok());
    const Calls calls = mac.calls();
    const auto listing = std::find(calls.begin(), calls.end(), std::vector<std::string>{"-listallnetworkservices"});
    ASSERT_NE(listing, calls.end());
    // What follows the listing belongs to the SOCKS step. The assertion above must come first,
    // since stepping past the end iterator is undefined.
    const Calls socks_step(listing + 1, calls.end());
    if (c.socks_service) {
      EXPECT_EQ(socks_step, (Calls{{"-setsocksfirewallproxy", *c.socks_service, "127.0.0.1", "4781"},
                                   {"-setsocksfirewallproxystate", *c.socks_service, "on"}}));
    } else {
      EXPECT_THAT(socks_step, IsEmpty());
    }
  }
}

TEST(SystemProxyControl, DisableSwitchesOffOnlyAnOwnedProxy) {
  struct Case {
    const char* name;
    json initial;
    bool owned;
  };
  const Case cases[] = {
      {"ours on the HTTP port", proxy_kind("127.0.0.1", 4780, true), true},
      {"localhost on the SOCKS port", proxy_kind("localhost", 4781, true), true},
      {"IPv6 loopback", proxy_kind("::1", 4780, true), true},
      {"ours but already off is written again", proxy_kind("127.0.0.1", 4781, false), true},
      {"loopback with a foreign port", proxy_kind("127.0.0.1", 9999, true), false},
      {"a foreign host with our port", proxy_kind("10.0.0.1", 4780, true), false},
      {"a foreign proxy", proxy_kind("10.0.0.1", 8080, true), false},
      {"host names compare byte for byte", proxy_kind("LOCALHOST", 4780, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMac mac(json::array({wifi_with(c.initial)}));
    // Taken before the disable, so the foreign cases can show that every kind stayed exactly as it
    // was.
    const auto before = mac.proxies("Wi-Fi");
    LogCapture log;

    ASSERT_TRUE(proxy::disable_owned_system_proxy(*mac.facility(), 4780, 4781).ok());

    if (c.owned) {
      // Host and port survive and only the state flips, so "localhost:4781 on" has to become
      // "localhost:4781 off".
      const std::string kept = c.initial["server"].get<std::string>() + ":" +
                               std::to_string(c.initial["port"].get<int>()) + " off";
      EXPECT_THAT(mac.proxies("Wi-Fi"), ElementsAre(kept, kept, kept));
      EXPECT_EQ(mac.service("Wi-Fi")["bypassDomains"], json({"example.com"}));
      EXPECT_THAT(log.lines(), ElementsAre("info system proxy disabled"));
    } else {
      EXPECT_EQ(mac.proxies("Wi-Fi"), before);
      // Reading is allowed and needed to decide about ownership; only writes are forbidden here.
      EXPECT_THAT(mac.setting_calls(), IsEmpty());
      EXPECT_THAT(log.lines(), IsEmpty());
    }
  }
}

TEST(SystemProxyControl, DisableAfterEnableTurnsEveryKindOffAndKeepsWhatWasRead) {
  FakeMac mac(json::array({{{"name", "Wi-Fi"}, {"device", "en0"}}}));
  auto facility = mac.facility();
  ASSERT_TRUE(proxy::enable_system_proxy(*facility, 4780, 4781).ok());
  // The count at the end is meant for the disable alone, so the calls made by enabling are dropped
  // while its settings stay.
  mac.forget_calls();

  ASSERT_TRUE(proxy::disable_owned_system_proxy(*facility, 4780, 4781).ok());

  // A read reports the SOCKS proxy while it is on, so its port is written to all three kinds.
  EXPECT_THAT(mac.proxies("Wi-Fi"), ElementsAre("127.0.0.1:4781 off", "127.0.0.1:4781 off", "127.0.0.1:4781 off"));
  EXPECT_EQ(mac.service("Wi-Fi")["bypassDomains"],
            json({"127.0.0.1", "localhost", "192.168.0.0/16", "10.0.0.0/8", "*.local"}));
  const Calls calls = mac.calls();
  // Each read asks for the SOCKS kind once, so the number of these calls is the number of reads.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::vector<std::string>{"-getsocksfirewallproxy", "Wi-Fi"}), 2)
      << "the owned test reads, and the write uses a fresh read";
}

// A read boils three kinds down to one setting: the first enabled one in the order SOCKS, secure
// web, web. If none is enabled, the SOCKS values are reported as off.
TEST(SystemProxyControl, NetworksetupReadReportsTheFirstEnabledKind) {
  // Each kind has its own host and port, so the result shows which one was picked.
  const json socks = proxy_kind("10.0.0.3", 1080, true);
  const json secure = proxy_kind("10.0.0.2", 3129, true);
  const json web = proxy_kind("10.0.0.1", 3128, true);
  // Takes its argument by value, so the shared originals stay enabled for the other cases.
  const auto off = [](json kind) {
    kind["enabled"] = false;
    return kind;
  };
  struct Case {
    const char* name;
    json web, secure_web, socks;
    json bypass;
    SystemProxySetting expected;
  };
  const Case cases[] = {
      {"SOCKS first", web, secure, socks, {"a.example", "*.local"}, {true, "10.0.0.3", 1080, "a.example,*.local"}},
      {"then secure web", web, secure, off(socks), json::array(), {true, "10.0.0.2", 3129, ""}},
      {"then web", web, off(secure), off(socks), json::array(), {true, "10.0.0.1", 3128, ""}},
      {"else SOCKS, off", off(web), off(secure), off(socks), json::array(), {false, "10.0.0.3", 1080, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMac mac(json::array({{{"name", "Wi-Fi"},
                              {"device", "en0"},
                              {"webproxy", c.web},
                              {"securewebproxy", c.secure_web},
                              {"socksfirewallproxy", c.socks},
                              {"bypassDomains", c.bypass}}}));
    const auto read = mac.facility()->read();
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(*read, c.expected);
  }
}

// Both fakes may live at once because each uses its own environment variable. The settings are
// applied one after another to the same state, so each must fully replace the one before: the last
// has to empty the bypass list that the first two filled. Its host has both kinds of quotes and a
// backslash, which must survive the GVariant text gsettings works with, and 65535 is the highest
// port.
TEST(SystemProxyControl, EachFacilityReadsBackWhatItApplied) {
  // Switching off keeps the values in place, as disabling does.
  const SystemProxySetting settings[] = {
      {true, "127.0.0.1", 4780, kBypass},
      {false, "127.0.0.1", 4780, kBypass},
      {true, "it's \"odd\" \\", 65535, ""},
  };
  FakeMac mac(json::array({{{"name", "Wi-Fi"}, {"device", "en0"}}}));
  FakeGnome gnome;
  std::unique_ptr<SystemProxy> facilities[] = {mac.facility(), gnome.facility()};
  for (const auto& facility : facilities) {
    for (const auto& setting : settings) {
      SCOPED_TRACE(std::string(facility->name()) + " " + setting.host);
      ASSERT_TRUE(facility->apply(setting).ok());
      const auto read = facility->read();
      ASSERT_TRUE(read.ok()) << read.error().text;
      EXPECT_EQ(*read, setting);
    }
  }
}

// GNOME has a schema per kind, so HTTP and HTTPS hold 4780 and SOCKS holds 4781 side by side.
TEST(SystemProxyControl, GsettingsHoldsTheGnomeProxyValues) {
  FakeGnome gnome;
  auto facility = gnome.facility();

  ASSERT_TRUE(proxy::enable_system_proxy(*facility, 4780, 4781).ok());
  json schemas = gnome.schemas();
  EXPECT_EQ(schemas["org.gnome.system.proxy"],
            json({{"mode", "manual"},
                  {"ignore-hosts", {"127.0.0.1", "localhost", "192.168.0.0/16", "10.0.0.0/8", "*.local"}}}));
  EXPECT_EQ(schemas["org.gnome.system.proxy.http"], json({{"host", "127.0.0.1"}, {"port", 4780}}));
  EXPECT_EQ(schemas["org.gnome.system.proxy.https"], json({{"host", "127.0.0.1"}, {"port", 4780}}));
  EXPECT_EQ(schemas["org.gnome.system.proxy.socks"], json({{"host", "127.0.0.1"}, {"port", 4781}}));

  ASSERT_TRUE(proxy::disable_owned_system_proxy(*facility, 4780, 4781).ok());
  // The earlier snapshot with one value changed serves as the expected state, so a stray write to
  // any host, port or bypass entry would show. On networksetup, by contrast, disabling writes one
  // port to all three kinds.
  schemas["org.gnome.system.proxy"]["mode"] = "none";
  EXPECT_EQ(gnome.schemas(), schemas) << "switching off changes the mode alone";
}

TEST(SystemProxyControl, GsettingsLeavesAUsersOwnProxyAlone) {
  // The HTTP port is ours but the host is not, so only the host keeps this proxy from being taken
  // for ours. The other two kinds have an empty host, which makes the read pass over them although
  // the mode is manual.
  FakeGnome gnome({{"org.gnome.system.proxy", {{"mode", "manual"}, {"ignore-hosts", {"localhost"}}}},
                   {"org.gnome.system.proxy.http", {{"host", "10.0.0.1"}, {"port", 4780}}},
                   {"org.gnome.system.proxy.https", {{"host", ""}, {"port", 0}}},
                   {"org.gnome.system.proxy.socks", {{"host", ""}, {"port", 0}}}});
  auto facility = gnome.facility();

  const auto read = facility->read();
  ASSERT_TRUE(read.ok()) << read.error().text;
  EXPECT_EQ(*read, (SystemProxySetting{true, "10.0.0.1", 4780, "localhost"})) << "GNOME uses only kinds with a host";
  ASSERT_TRUE(proxy::disable_owned_system_proxy(*facility, 4780, 4781).ok());
  EXPECT_THAT(gnome.setting_calls(), IsEmpty());
}

TEST(SystemProxyControl, FacilityFailuresComeBackWithTheirContext) {
  // A path below this directory names a program that does not exist, so starting it fails.
  TempDir empty;
  // One fake of a kind at a time: each points its program at its own state through the environment.
  std::optional<FakeMac> mac;
  // Calling emplace destroys the former fake before building the next, so its environment variable
  // is restored before the new one is set.
  std::optional<FakeGnome> gnome;
  struct Case {
    const char* name;
    // Called when its case runs, not while the table is built. Otherwise the second FakeMac would
    // replace the first before the first was used.
    std::function<std::unique_ptr<SystemProxy>()> facility;
    std::string read_error;
    // Empty when enabling is expected to succeed even though the read fails.
    std::string enable_error;
  };
  const Case cases[] = {
      {"networksetup cannot be started",
       [&] {
         return make_networksetup_system_proxy((empty.path() / "networksetup").string(),
                                               [] { return std::string("en0"); });
       },
       "run networksetup: No such file or directory",
       "enable system proxy: run networksetup: No such file or directory"},
      {"a service renamed away from its hardware port",
       [&] {
         // The device lookup yields the hardware port name Wi-Fi, but the service is now called
         // Wi-Fi 2, so commands that name Wi-Fi find no service.
         mac.emplace(json::array({{{"name", "Wi-Fi 2"}, {"hardwarePort", "Wi-Fi"}, {"device", "en0"}}}));
         return mac->facility();
       },
       "networksetup -getsocksfirewallproxy: Wi-Fi is not a recognized network service.", ""},
      {"no network service at all",
       [&] {
         // With neither an outbound device nor a listed service, both ways to find a service come
         // up empty, and reading and enabling fail alike.
         mac.emplace(json::array());
         return mac->facility(make_error("no route"));
       },
       "networksetup lists no network service", "enable system proxy: networksetup lists no network service"},
      {"gsettings without the proxy schema",
       [&] {
         gnome.emplace(json{{"org.gnome.desktop.interface", json::object()}});
         return gnome->facility();
       },
       "gsettings get org.gnome.system.proxy mode: No such schema \xe2\x80\x9corg.gnome.system.proxy\xe2\x80\x9d",
       "enable system proxy: gsettings set org.gnome.system.proxy.socks host: "
       "No such schema \xe2\x80\x9corg.gnome.system.proxy.socks\xe2\x80\x9d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto facility = c.facility();
    const auto read = facility->read();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text, c.read_error);

    // networksetup's refusals of a setting are not reported.
    const Status enabled = proxy::enable_system_proxy(*facility, 4780, 4781);
    EXPECT_EQ(enabled.ok() ? "" : enabled.error().text, c.enable_error);

    // Starts after the enable, whose success record in the renamed case would otherwise be
    // captured too.
    LogCapture log;
    // When the first read fails, ownership is unknown, so disabling writes a warning and still
    // returns success.
    EXPECT_TRUE(proxy::disable_owned_system_proxy(*facility, 4780, 4781).ok());
    EXPECT_THAT(log.lines(), ElementsAre("warning system proxy cleanup skipped; unable to read current proxy: " +
                                         c.read_error));
  }
}

// Once the first read has shown the proxy to be ours, a later failure is returned to the caller
// instead of being logged and passed over. The prefix names the step that failed.
TEST(SystemProxyControl, ErrorsAfterTheOwnedTestAreReportedWithTheirStep) {
  const SystemProxySetting ours{true, "127.0.0.1", 4780, kBypass};
  struct Case {
    const char* name;
    // One entry for each expected read: the first decides ownership, the second supplies the
    // values to write back.
    std::deque<Result<SystemProxySetting>> reads;
    Status apply_result;
    std::string error;
    // Zero when the second read fails, as there is then nothing to write; one when the write
    // itself fails.
    std::size_t applies;
  };
  Case cases[] = {
      {"second read fails", {ours, make_error("boom")}, {}, "read system proxy: boom", 0},
      {"apply fails", {ours, ours}, make_error("boom"), "disable system proxy: boom", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy facility;
    facility.reads = c.reads;
    facility.apply_result = c.apply_result;
    LogCapture log;

    const Status disabled = proxy::disable_owned_system_proxy(facility, 4780, 4781);
    ASSERT_FALSE(disabled.ok());
    EXPECT_EQ(disabled.error().text, c.error);
    EXPECT_EQ(facility.applied.size(), c.applies);
    EXPECT_THAT(log.lines(), Not(Contains("info system proxy disabled")));
  }
}

// The ports differ, so a successful apply would be followed by the SOCKS step; the failed one must
// end the work before it. No reads are queued because enabling does not read.
TEST(SystemProxyControl, FailedEnableSkipsTheSocksStepAndDoesNotLog) {
  ScriptedProxy facility;
  facility.apply_result = make_error("boom");
  LogCapture log;

  const Status enabled = proxy::enable_system_proxy(facility, 4780, 4781);
  ASSERT_FALSE(enabled.ok());
  EXPECT_EQ(enabled.error().text, "enable system proxy: boom");
  EXPECT_THAT(facility.socks_ports, IsEmpty());
  EXPECT_THAT(log.lines(), IsEmpty());
}

// A named facility wins over whatever the search path offers: gsettings is chosen by name even
// with an empty directory as PATH. Only without a name does the presence of the program and its
// proxy schema decide.
TEST(SystemProxyFactory, ChoosesByEnvironmentThenByWhatTheSystemHas) {
  TempDir empty;
  // Copied before any case replaces the variable. PATH must be set, as a string cannot be built
  // from a null pointer.
  const std::string path = std::getenv("PATH");
  const std::string fixtures_first = kFixtures.string() + ":" + path;
  struct Case {
    const char* name;
    std::optional<std::string> choice;
    std::string path;
    json gnome_schemas;  // null: the fake's defaults
    std::string expected;
  };
  const Case cases[] = {
      {"networksetup by name", "networksetup", fixtures_first, nullptr, "networksetup"},
      {"gsettings by name", "gsettings", empty.path().string(), nullptr, "gsettings"},
      {"none by name", "none", fixtures_first, nullptr, "none"},
      {"unknown name", "bogus", fixtures_first, nullptr,
       "QUORVEL_SYSTEM_PROXY: unknown facility \"bogus\" (expected networksetup, gsettings or none)"},
#ifndef __APPLE__
      {"gsettings with the proxy schema", std::nullopt, fixtures_first, nullptr, "gsettings"},
      {"gsettings without the proxy schema", std::nullopt, fixtures_first,
       {{"org.gnome.desktop.interface", json::object()}}, "none"},
      {"no gsettings", std::nullopt, empty.path().string(), nullptr, "none"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both branches create a new object, so the fake is built in place without a copy or move, and
    // the environment variable is set once.
    const FakeGnome gnome = c.gnome_schemas.is_null() ? FakeGnome() : FakeGnome(c.gnome_schemas);
    const ScopedEnv search_path("PATH", c.path);
    // An empty choice asks for the automatic decision.
    const auto facility = make_platform_system_proxy(c.choice.value_or(""));
    EXPECT_EQ(facility.ok() ? std::string((*facility)->name()) : facility.error().text, c.expected);
  }
}

// Uses the real network of the machine, so a host without a route skips the test. The kernel gives
// index 0 for a name that is no interface.
TEST(SystemProxyFactory, OutboundInterfaceNamesAnInterfaceOfThisMachine) {
  const auto device = outbound_interface();
  if (!device.ok()) GTEST_SKIP() << "no outbound route: " << device.error().text;
  EXPECT_NE(::if_nametoindex(device->c_str()), 0u) << *device;
}

}  // namespace
}  // namespace quorvel
