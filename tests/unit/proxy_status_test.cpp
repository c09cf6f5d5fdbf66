/*
 * Checks how node delays are measured, read and reported. Plain tests feed results into cells and
 * read recorded delays out of a core answer. The DelayController fixture runs a local HTTP server
 * with prepared answers, so that the single-node and group requests can be checked for both their
 * result and the exact target and authorization they sent. The last part measures TCP connections,
 * first directly and then through the registered commands. Across these tests a measured delay, a
 * failed test and a missing measurement are kept apart.
 */
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/headless_shell.h"
#include "context/context.h"
#include "core/controller_client.h"
#include "session/proxy_status.h"
#include "support/command_runner.h"
#include "support/local_server.h"
#include "support/ports.h"

namespace quorvel::proxy_status {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Sent as the bearer token. It is distinctive enough to search for in error texts, where it must
// not appear.
constexpr const char* kSecret = "s3cret-0123456789abcdef";
// The percent-encoded form in which the test address has to appear inside the query.
constexpr const char* kEncodedTestUrl = "http%3A%2F%2Fcp.cloudflare.com%2Fgenerate_204";

// Gives the error text of a result, or a fixed marker on success, so that an unexpected success
// shows up as a plain string mismatch.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "(succeeded)" : result.error().text;
}

// Zero, negative and absent results all become Failed. A result for a name without a cell, such as
// Elsewhere, changes nothing and adds no cell.
TEST(ApplyDelayResults, PositiveDelaysCountEverythingElseFails) {
  const auto cells_of = [](std::vector<std::string> names) {
    std::vector<std::pair<std::string, Cell>> cells;
    for (auto& name : names) cells.emplace_back(std::move(name), NoMeasurement{});
    // The first cell starts with an old delay, which shows that applying results replaces earlier
    // values: with no results at all it must turn into Failed and not stay 999.
    cells.front().second = Delay{999};
    return cells;
  };
  const std::pair<GroupDelays, std::vector<Cell>> cases[] = {
      {{}, {Failed{}, Failed{}, Failed{}, Failed{}}},
      {{{"HK", 80}, {"US", 0}, {"JP", -1}}, {Delay{80}, Failed{}, Failed{}, Failed{}}},
      {{{"香港 01", 1}, {"Elsewhere", 50}}, {Failed{}, Failed{}, Failed{}, Delay{1}}},
  };
  for (const auto& [results, expected] : cases) {
    auto cells = cells_of({"HK", "US", "JP", "香港 01"});
    apply_delay_results(cells, results);
    // Cells keep their order, so they can be compared by position with the expected list.
    for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i].second, expected[i]) << cells[i].first;
  }
}

// Only the last history entry counts: 120 followed by 85 gives 85, and 120 followed by 0 gives
// Failed. If the last entry has no usable integer delay, the cell has no measurement, even when an
// earlier entry had one. The value 9223372036854775808 is one above the signed 64-bit maximum and
// is treated the same way.
TEST(NodeStatus, TheLastRecordedTestDecidesEachCell) {
  const std::pair<const char*, Cell> cases[] = {
      {R"({"history":[{"delay":120},{"delay":85}]})", Delay{85}},
      {R"({"history":[{"delay":120},{"delay":0}]})", Failed{}},
      {R"({"history":[{"delay":-3}]})", Failed{}},
      {R"({"history":[]})", NoMeasurement{}},
      {R"({"type":"Vmess"})", NoMeasurement{}},
      {R"({"history":{"delay":5}})", NoMeasurement{}},
      {R"({"history":[{"delay":120},{"time":"2026-01-01T00:00:00Z"}]})", NoMeasurement{}},
      {R"({"history":[{"delay":12.5}]})", NoMeasurement{}},
      {R"({"history":[{"delay":"85"}]})", NoMeasurement{}},
      {R"({"history":[{"delay":9223372036854775808}]})", NoMeasurement{}},
  };
  std::string members;
  std::string entries;
  // Puts all cases into one answer, as the nodes of a single selector. The node's number is its
  // row in the table, which lets the checks below find the expected cell by index.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "\"node " + std::to_string(i) + "\"";
    members += (i > 0 ? "," : "") + name;
    // The trailing comma is always right here, because the Proxy entry follows the last node.
    entries += name + ":" + cases[i].first + ",";
  }
  auto answer = proxy_mode::ProxiesAnswer::parse(R"({"proxies":{)" + entries +
                                                 R"("Proxy":{"type":"Selector","now":"node 1","all":[)" + members +
                                                 "]}}}");
  auto config = proxy_mode::parse_proxy_config("proxy-groups: [{name: Proxy, type: select}]");
  ASSERT_TRUE(answer && config);
  // Proxy is the only select group in the file, so smart mode takes it as selector and its members
  // become the cells.
  const NodeStatus status = node_status(proxy_mode::selection_state(proxy_mode::ProxyMode::Smart, *config, *answer));
  EXPECT_EQ(status.selected, "node 1");
  // Must stop the test on a mismatch, since the loop below indexes the case table by cell
  // position.
  ASSERT_EQ(status.cells.size(), std::size(cases));
  for (std::size_t i = 0; i < status.cells.size(); ++i) {
    EXPECT_EQ(status.cells[i].first, "node " + std::to_string(i));
    EXPECT_EQ(status.cells[i].second, cases[i].second) << cases[i].first;
  }
}

// The core's delay endpoints, answering per name (as decoded from the path).
class DelayController : public ::testing::Test {
 protected:
  struct Answer {
    int status;
    std::string body;
  };
  // What a request looked like on arrival. The undecoded target is kept, so that tests can check
  // the percent-encoding and the order of the query.
  struct Seen {
    std::string target;  // path and query as sent
    std::string authorization;
  };

  // Sets or replaces the answer for a name, so a loop can reuse one name with a new body each
  // time.
  void answer(const std::string& name, int status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[name] = {status, std::move(body)};
  }

  // Returns a copy made under the lock, because the server's handler adds to the list from another
  // thread.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // An empty path gives the server's base address, to which the code under test adds its own
  // paths.
  ControllerTarget target() const { return {server_.url(""), kSecret}; }

 private:
  // Records each matched request before answering it, including those for names that have no
  // prepared answer. The lock covers both the list and the answers.
  void reply(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    seen_.push_back({request.target, request.get_header_value("Authorization")});
    // The captured name is already decoded, so tests register answers under the plain name, emoji
    // and spaces included.
    const auto found = answers_.find(request.matches[1].str());
    // A name without a prepared answer gets a 404 with a JSON message, which the test for the name
    // a/b relies on.
    const Answer answer = found != answers_.end() ? found->second : Answer{404, R"({"message":"Resource not found"})"};
    response.status = answer.status;
    response.set_content(answer.body, "application/json");
  }

  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<Seen> seen_;
  // Declared last on purpose: members are built in this order and destroyed in reverse, so the
  // server never exists without the mutex, the answers and the list its handlers use.
  LocalServer server_{[this](httplib::Server& s, LocalServer&) {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      reply(request, response);
    };
    s.Get(R"(/proxies/(.+)/delay)", handler);
    s.Get(R"(/group/(.+)/delay)", handler);
  }};
};

// A 200 answer without a usable integer delay is still a success, with the value -1. A delay of 0
// is passed on as it is; turning it into a failure is left to the code that fills the cells.
TEST_F(DelayController, TestDelayReturnsTheCoresIntegerDelayOrMinusOne) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {R"({"delay":0})", 0},
      {R"({"delay":85})", 85},
      {R"({"message":"fine"})", -1},
      {R"({"delay":12.5})", -1},
      {R"({"delay":"85"})", -1},
      {R"({"delay":9223372036854775808})", -1},
      {"[85]", -1},
      {"<html>", -1},
      {"", -1},
  };
  for (const auto& [body, expected] : cases) {
    answer("HK", 200, body);
    auto delay = test_delay(target(), "HK");
    ASSERT_TRUE(delay) << delay.error().text;
    EXPECT_EQ(*delay, expected) << body;
  }
  // Copies the element, because the list returned by seen() is a temporary.
  const Seen last = seen().back();
  EXPECT_EQ(last.target, std::string("/proxies/HK/delay?timeout=5000&url=") + kEncodedTestUrl);
  EXPECT_EQ(last.authorization, std::string("Bearer ") + kSecret);
}

// The request carries the encoded name while the error shows the name the caller gave, so a reader
// can recognise the node.
TEST_F(DelayController, TestDelayErrorsNameTheNodeAsGiven) {
  answer("🇭🇰 香港 01", 503, R"({"message":"An error occurred in the delay test"})");
  EXPECT_EQ(error_of(test_delay(target(), "🇭🇰 香港 01")),
            "GET /proxies/🇭🇰 香港 01/delay: 503 Service Unavailable "
            R"({"message":"An error occurred in the delay test"})");
  EXPECT_THAT(seen().back().target,
              StartsWith("/proxies/%F0%9F%87%AD%F0%9F%87%B0%20%E9%A6%99%E6%B8%AF%2001/delay?timeout=5000&url="));
  // No answer is registered for this name, so the default 404 comes back. The slash belongs to the
  // name and must still reach the same handler.
  EXPECT_EQ(error_of(test_delay(target(), "a/b")),
            R"(GET /proxies/a/b/delay: 404 Not Found {"message":"Resource not found"})");

  // With nobody listening there is no status to report. The error must still name the request, and
  // must not leak the token.
  const ControllerTarget nobody{"http://127.0.0.1:" + std::to_string(testing::free_loopback_port()), kSecret};
  const std::string refused = error_of(test_delay(nobody, "HK"));
  EXPECT_THAT(refused, StartsWith("GET /proxies/HK/delay: "));
  EXPECT_THAT(refused, Not(HasSubstr(kSecret)));
}

// One request returns the delays of all members. The values come back untouched, with 0 for US
// kept as 0.
TEST_F(DelayController, GroupDelayAsksForTheWholeSelectorAtOnce) {
  answer("🇭🇰 Proxy", 200, R"({"HK":80,"US":0,"香港 01":1234})");
  auto delays = run_group_delay(target(), "🇭🇰 Proxy");
  ASSERT_TRUE(delays) << delays.error().text;
  EXPECT_EQ(*delays, (GroupDelays{{"HK", 80}, {"US", 0}, {"香港 01", 1234}}));
  const Seen seen_request = seen().back();
  // Here the address comes before the timeout, the reverse of the single-node request, and the
  // comparison is exact.
  EXPECT_EQ(seen_request.target,
            std::string("/group/%F0%9F%87%AD%F0%9F%87%B0%20Proxy/delay?url=") + kEncodedTestUrl + "&timeout=5000");
  EXPECT_EQ(seen_request.authorization, std::string("Bearer ") + kSecret);
}

// Errors from the request start with "group delay: " and errors from reading a 200 answer with
// "group delay decode: ", so the two stages can be told apart.
TEST_F(DelayController, GroupDelayFailuresSayWhatWentWrong) {
  EXPECT_EQ(error_of(run_group_delay(target(), std::nullopt)), "node testing unavailable in advanced mode");
  // Without a selector the call must end before anything is sent.
  EXPECT_TRUE(seen().empty());

  answer("Timeout", 504, R"({"message":"get delay: all proxies timeout"})");
  EXPECT_EQ(error_of(run_group_delay(target(), "Timeout")),
            R"(group delay: 504 Gateway Timeout {"message":"get delay: all proxies timeout"})");

  const std::pair<std::string, std::string> undecodable[] = {
      {"List", "[80]"},
      {"Text", "fast"},
      {"Words", R"({"HK":80,"US":"fast"})"},
      {"Fraction", R"({"HK":80.5})"},
  };
  // Unlike the single-node test, one bad value fails the whole answer: HK with 80 isn't delivered
  // when US is a word.
  for (const auto& [selector, body] : undecodable) {
    answer(selector, 200, body);
    EXPECT_THAT(error_of(run_group_delay(target(), selector)), StartsWith("group delay decode: ")) << body;
  }
  answer("Words", 200, R"({"HK":80,"US":"fast"})");
  // The decode error also names the member whose value couldn't be read.
  EXPECT_THAT(error_of(run_group_delay(target(), "Words")), StartsWith("group delay decode: US: "));

  const ControllerTarget nobody{"http://127.0.0.1:" + std::to_string(testing::free_loopback_port()), kSecret};
  EXPECT_THAT(error_of(run_group_delay(nobody, "Proxy")), StartsWith("group delay: "));
}

TEST(TcpPing, MeasuresAConnectionAndAnswersMinusOneForAnyFailure) {
  // No routes are needed, since the ping only has to open a connection.
  const LocalServer listening([](httplib::Server&, LocalServer&) {});
  // A loopback connection can be quick enough to read as 0, so 0 must count as reached.
  EXPECT_GE(tcp_ping("127.0.0.1", static_cast<std::uint16_t>(listening.port())), 0);
  EXPECT_GE(tcp_ping("localhost", static_cast<std::uint16_t>(listening.port())), 0);
  EXPECT_EQ(tcp_ping("127.0.0.1", testing::free_loopback_port()), -1);
  // The .invalid domain is reserved and doesn't resolve, so this covers a failure before any
  // connection is tried.
  EXPECT_EQ(tcp_ping("no-such-host.invalid", 80), -1);
}

// The latency commands with only what they use: a table on a runtime and a context without an application.
class LatencyCommands : public testing::CommandRunner {
 public:
  LatencyCommands() { register_latency_commands(context_); }

  struct Answer {
    bool ok;
    nlohmann::json value;
  };
  // Runs a command and parses its reply. The payload is parsed for failures too, so a reply that
  // isn't JSON throws here.
  Answer invoke(const std::string& command, const nlohmann::json& args) {
    auto [ok, payload] = invoke_text(command, args);
    return {ok, nlohmann::json::parse(payload)};
  }

 private:
  HeadlessShell shell_{std::filesystem::path()};
  // Has to follow shell_, which it is constructed with.
  Context context_{runtime, events, commands, shell_, LaunchConfig{}};
};

// An unreachable host is a result and not a command error: the reply is ok with a delay of -1.
// Only arguments that can't be used make the command fail.
TEST(LatencyCommands, TcpPingAnswersWithADelayObjectAndChecksItsArguments) {
  LatencyCommands t;
  const LocalServer listening([](httplib::Server&, LocalServer&) {});
  const auto reached = t.invoke("tcp_ping", {{"host", "127.0.0.1"}, {"port", listening.port()}});
  ASSERT_TRUE(reached.ok) << reached.value;
  EXPECT_GE(reached.value.at("delay").get<std::int64_t>(), 0);

  const auto refused = t.invoke("tcp_ping", {{"host", "127.0.0.1"}, {"port", testing::free_loopback_port()}});
  EXPECT_TRUE(refused.ok);
  EXPECT_EQ(refused.value, (nlohmann::json{{"delay", -1}}));

  // 70000 is above 65535, the highest port number, and must be refused instead of being cut down
  // to 16 bits.
  EXPECT_FALSE(t.invoke("tcp_ping", {{"host", "127.0.0.1"}, {"port", 70000}}).ok);
  EXPECT_FALSE(t.invoke("test_delay", {{"name", 5}}).ok);
}

}  // namespace
}  // namespace quorvel::proxy_status
