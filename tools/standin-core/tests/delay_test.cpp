/*
 * Checks the delay endpoints against a running core: a request to /proxies/<name>/delay or
 * /group/<name>/delay triggers a measurement, and the tests then compare the HTTP answer with what
 * core_.proxies() reports as history, alive and now. The configured nodes cover the possible
 * outcomes: ports that listen, one that is closed, one that never answers, and built-in kinds such
 * as direct and reject. googletest builds a new fixture for each test, so histories and group
 * selections start fresh every time.
 */
#include <gtest/gtest.h>

#include "support.h"

namespace standin_test {
namespace {

// Yields one YAML list item ending in a newline, so calls can be joined directly under "proxies:".
// The two-space indent has to match the hand-written items in core_. The name goes between double
// quotes unescaped, so it must not contain a quote or a backslash.
std::string node(const std::string& name, uint16_t port) {
  return "  - {name: \"" + name + "\", type: vmess, server: 127.0.0.1, port: " + std::to_string(port) +
         ", uuid: 2f1a6b7c-0000-4000-8000-000000000001}\n";
}

// The test URL points at a local origin, so even DIRECT measures something real.
class Delay : public ::testing::Test {
 protected:
  std::string query(int timeout_ms) const {
    return "?timeout=" + std::to_string(timeout_ms) +
           "&url=" + encode("http://127.0.0.1:" + std::to_string(origin_.port()) + "/generate_204");
  }

  // Declaration order matters here: core_ reads the ports of the members above it while it is
  // being initialised, so it has to stay last. It is then also destroyed first, before the servers
  // it talks to.
  ListeningPort alive_a_;
  ListeningPort alive_b_;
  uint16_t closed_ = free_port();
  SilentPort silent_;
  ListeningPort origin_;
  // Auto and Dead both list the closed node first. That makes it the initial choice of Auto, which
  // a later measurement has to change, and leaves Dead without a member that can answer. The mieru
  // range begins at a listening port, so a core that tries its first port succeeds.
  RunningCore core_{"proxies:\n" + node("🇭🇰 香港 01", alive_a_.port()) + node("🇯🇵 日本 01", alive_b_.port()) +
                    node("closed", closed_) + node("silent", silent_.port()) +
                    "  - {name: \"direct node\", type: direct}\n"
                    "  - {name: \"reject node\", type: reject}\n"
                    "  - {name: \"dns node\", type: dns}\n"
                    "  - {name: \"mieru range\", type: mieru, server: 127.0.0.1, port-range: " +
                    std::to_string(alive_b_.port()) + "-65535, transport: TCP, username: u, password: pw}\n" +
                    "proxy-groups:\n"
                    "  - {name: \"🚀 节点选择\", type: select, proxies: [\"🇭🇰 香港 01\", \"🇯🇵 日本 01\", closed]}\n"
                    "  - {name: Dead, type: select, proxies: [closed, REJECT]}\n"
                    "  - {name: Auto, type: url-test, proxies: [closed, \"🇯🇵 日本 01\"]}\n"};
};

TEST_F(Delay, GroupTestReportsReachableNodesAndOmitsTheClosedOne) {
  const auto answer = core_.api().Get("/group/" + encode("🚀 节点选择") + "/delay" + query(2000));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  const auto delays = nlohmann::json::parse(answer->body);
  // The group has three members, and the closed one is left out of the answer instead of being
  // listed with a 0.
  EXPECT_EQ(delays.size(), 2u) << delays;
  for (const std::string name : {"🇭🇰 香港 01", "🇯🇵 日本 01"}) {
    ASSERT_TRUE(delays.contains(name)) << delays;
    // A loopback round trip can take less than a millisecond, but 0 is what history holds for a
    // failure, so a success has to report at least 1.
    EXPECT_GE(delays[name].get<int>(), 1);
  }

  const auto proxies = core_.proxies();
  for (const std::string name : {"🇭🇰 香港 01", "🇯🇵 日本 01"}) {
    ASSERT_EQ(proxies[name]["history"].size(), 1u) << name;
    EXPECT_EQ(proxies[name]["history"][0]["delay"], delays[name]);
    EXPECT_TRUE(proxies[name]["history"][0]["time"].is_string());
    EXPECT_EQ(proxies[name]["alive"], true);
  }
  // Missing from the answer does not mean unrecorded: the failed member still gets one history
  // entry, with delay 0, and turns not alive.
  ASSERT_EQ(proxies["closed"]["history"].size(), 1u);
  EXPECT_EQ(proxies["closed"]["history"][0]["delay"], 0);
  EXPECT_EQ(proxies["closed"]["alive"], false);
}

TEST_F(Delay, GroupTestWithoutAnyAnswerIsATimeout) {
  // With closed and REJECT as the members there is no delay to report, which gives a 504 with a
  // message and not a 200 with an empty object.
  const auto answer = core_.api().Get("/group/Dead/delay" + query(500));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 504);
  EXPECT_EQ(nlohmann::json::parse(answer->body), nlohmann::json({{"message", "get delay: all proxies timeout"}}));
}

TEST_F(Delay, UrlTestGroupFollowsItsFastestAnsweringMember) {
  ASSERT_EQ(core_.proxies()["Auto"]["now"], "closed");
  ASSERT_EQ(core_.api().Get("/group/Auto/delay" + query(2000))->status, 200);
  EXPECT_EQ(core_.proxies()["Auto"]["now"], "🇯🇵 日本 01");
}

TEST_F(Delay, SingleProxyTestAnswersEachOutcome) {
  struct Case {
    std::string name;
    std::string query;
    int status;
    std::string message;  // empty when a delay is expected
  };
  // A failure that is known at once gives 503, while a node that stays silent until the timeout
  // gives 504. The silent case uses 300 ms because the test has to sit through all of it.
  const std::vector<Case> cases = {
      {"🇭🇰 香港 01", query(2000), 200, ""},
      {"🚀 节点选择", query(2000), 200, ""},  // through its current member
      {"DIRECT", query(2000), 200, ""},
      {"direct node", query(2000), 200, ""},  // through the test URL, like DIRECT
      {"mieru range", query(2000), 200, ""},  // through the first port of its range
      {"reject node", query(2000), 503, "An error occurred in the delay test"},
      {"dns node", query(2000), 503, "An error occurred in the delay test"},
      {"closed", query(2000), 503, "An error occurred in the delay test"},
      {"REJECT", query(2000), 503, "An error occurred in the delay test"},
      {"silent", query(300), 504, "Timeout"},
      {"nowhere", query(2000), 404, "Resource not found"},
      {"🇭🇰 香港 01", "?timeout=abc&url=http://127.0.0.1/", 400, "Body invalid"},
      {"🇭🇰 香港 01", "?timeout=70000&url=http://127.0.0.1/", 400, "Body invalid"},
      {"🇭🇰 香港 01", "?url=http://127.0.0.1/", 400, "Body invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + c.query);
    const auto answer = core_.api().Get("/proxies/" + encode(c.name) + "/delay" + c.query);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    const auto body = nlohmann::json::parse(answer->body);
    if (c.message.empty()) {
      EXPECT_GE(body["delay"].get<int>(), 1);
    } else {
      // The whole body is compared, so an additional field next to the message would fail too.
      EXPECT_EQ(body, nlohmann::json({{"message", c.message}}));
    }
  }
  const auto proxies = core_.proxies();
  EXPECT_EQ(proxies["silent"]["history"][0]["delay"], 0);
  EXPECT_EQ(proxies["closed"]["history"][0]["delay"], 0);
}

TEST_F(Delay, HistoryKeepsTheLastTenResults) {
  // Twelve failed runs are two more than the history holds, so the size of 10 below proves the
  // cap. The single run on another node shows that the cap and the entries are kept per proxy.
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(core_.api().Get("/proxies/closed/delay" + query(2000))->status, 503);
  }
  ASSERT_EQ(core_.api().Get("/proxies/" + encode("🇭🇰 香港 01") + "/delay" + query(2000))->status, 200);
  const auto proxies = core_.proxies();
  EXPECT_EQ(proxies["closed"]["history"].size(), 10u);
  EXPECT_EQ(proxies["🇭🇰 香港 01"]["history"].size(), 1u);
}

TEST_F(Delay, GroupTestOfANodeIsNotFound) {
  // An existing node and an unknown name get the same 404 here, because the path accepts groups
  // only.
  for (const std::string name : {"closed", "nowhere"}) {
    const auto answer = core_.api().Get("/group/" + name + "/delay" + query(500));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404) << name;
  }
}

}  // namespace
}  // namespace standin_test
