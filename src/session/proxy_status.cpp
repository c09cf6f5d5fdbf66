/*
 * Measures node latency and turns the core's answers into tray cells or command replies.
 * fetch_status sends no new test: it reads the delays already recorded in the current selection. A
 * group test asks the core to measure the whole selector at once, and apply_delay_results then
 * merges the resulting map into existing cells by name. test_delay asks the core about one name,
 * while tcp_ping bypasses the core and times a plain connect. Nothing is kept between calls; the
 * parsers and HTTP clients made here live only as long as the function that needs them.
 */
#include "session/proxy_status.h"

#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "context/context.h"
#include "core/controller_client.h"
#include "session/clash.h"
#include "session/proxy_mode.h"
#include "util/net.h"

namespace quorvel {
namespace proxy_status {
namespace {

namespace dom = simdjson::dom;
using Clock = std::chrono::steady_clock;

// Longer than the 5000 ms timeout passed to the core in the query, so the core can finish and
// answer before this client gives up.
constexpr std::chrono::seconds kGroupTestTimeout{30};
// Longer than any system's own connect timeout: a ping waits for the system to give up.
constexpr std::chrono::minutes kPingLimit{10};

// The test URL as a query value: every reserved byte percent-encoded, as
// in a path segment.
std::string encoded_test_url() { return encode_path_segment(kDelayTestUrl); }

// The delay of the last test the core recorded in `entry`'s history.
Cell last_recorded_cell(dom::element entry) {
  // simdjson carries a missing key or a wrong type along the chain as an error code, so one test
  // covers an absent, non-array or empty history. With recorded delays 120 then 0 the cell is
  // Failed: the older 120 is not consulted.
  dom::array history;
  if (entry["history"].get_array().get(history) != simdjson::SUCCESS || history.size() == 0) return NoMeasurement{};
  std::int64_t delay = 0;
  if (history.at(history.size() - 1)["delay"].get_int64().get(delay) != simdjson::SUCCESS) return NoMeasurement{};
  if (delay > 0) return Delay{delay};
  return Failed{};
}

// All or nothing: one member that is not an integer fails the whole decode, and the error names
// that member.
Result<GroupDelays> decode_group_delays(std::string_view body) {
  const auto failure = [](std::string_view error) { return make_error("group delay decode: " + std::string(error)); };
  dom::parser parser;
  // `members` points into memory owned by `parser`, so the parser has to outlive the loop; keys
  // are copied into the map before it goes.
  dom::object members;
  if (const auto error = parser.parse(body.data(), body.size()).get_object().get(members)) {
    return failure(simdjson::error_message(error));
  }
  GroupDelays delays;
  for (const dom::key_value_pair member : members) {
    std::int64_t delay = 0;
    if (const auto error = member.value.get_int64().get(delay)) {
      return failure(std::string(member.key) + ": " + simdjson::error_message(error));
    }
    delays.insert_or_assign(std::string(member.key), delay);
  }
  return delays;
}

}  // namespace

NodeStatus node_status(const proxy_mode::ProxySelectionState& state) {
  NodeStatus status{{}, state.selected};
  status.cells.reserve(state.nodes.size());
  for (const proxy_mode::SelectedNode& node : state.nodes) {
    status.cells.emplace_back(std::string(node.name), last_recorded_cell(node.entry));
  }
  return status;
}

Result<NodeStatus> fetch_status(Context& ctx) {
  auto selection = proxy_mode::get_selection(ctx);
  if (!selection) return selection.error();
  return node_status(*selection);
}

Result<http::Client> benchmark_client() {
  auto client = http::Client::create({.timeout = kGroupTestTimeout, .connect_timeout = {}, .user_agent = {}});
  if (!client) return make_error("http client: " + client.error().text);
  return client;
}

Result<GroupDelays> run_group_delay(Context& ctx) {
  auto selection = proxy_mode::get_selection(ctx);
  if (!selection) return selection.error();
  return run_group_delay(clash::controller_target(ctx), selection->selector);
}

// Advanced mode shows up here as an empty selector and is refused before a client is made or a
// request sent.
Result<GroupDelays> run_group_delay(const ControllerTarget& target, const std::optional<std::string>& selector) {
  if (!selector) return make_error("node testing unavailable in advanced mode");
  auto client = benchmark_client();
  if (!client) return client.error();
  const std::string path = "/group/" + encode_path_segment(*selector) + "/delay?url=" + encoded_test_url() +
                           "&timeout=" + kDelayTestTimeoutMs;
  auto response = client->send(controller_request(target, http::Method::Get, path, nullptr));
  if (!response) return make_error("group delay: " + response.error().text);
  // A body that could not be read is reported ahead of the status here; test_delay gives the
  // status precedence.
  if (response->body_error) return make_error("group delay: " + *response->body_error);
  if (!response->success()) {
    // The body goes into an error text that travels to the caller, so the controller secret is
    // taken out first.
    return make_error("group delay: " + http::status_text(response->status) + " " +
                      without_secret(response->body, target.secret));
  }
  return decode_group_delays(response->body);
}

// Goes by the cells, not by the results: with cells A and B and results A=85, C=40, A becomes
// Delay{85}, B becomes Failed and C is ignored. Order and names stay as they were.
void apply_delay_results(std::vector<std::pair<std::string, Cell>>& cells, const GroupDelays& results) {
  for (auto& [name, cell] : cells) {
    const auto found = results.find(name);
    if (found != results.end() && found->second > 0) {
      cell = Delay{found->second};
    } else {
      cell = Failed{};
    }
  }
}

Result<std::int64_t> test_delay(const ControllerTarget& target, const std::string& name) {
  auto client = clash_client();
  if (!client) return client.error();
  const std::string context = "GET /proxies/" + name + "/delay";
  const std::string path = "/proxies/" + encode_path_segment(name) + "/delay?timeout=" + kDelayTestTimeoutMs +
                           "&url=" + encoded_test_url();
  auto response = client->send(controller_request(target, http::Method::Get, path, nullptr));
  if (!response) return make_error(context + ": " + response.error().text);
  // An unreadable body counts as empty, so a failing status is still reported; with a successful
  // status the empty text does not parse and the result is -1.
  const std::string body = response->body_error ? std::string() : std::move(response->body);
  if (!response->success()) {
    return make_error(context + ": " + http::status_text(response->status) + " " + without_secret(body, target.secret));
  }
  dom::parser parser;
  std::int64_t delay = 0;
  if (parser.parse(body)["delay"].get_int64().get(delay) != simdjson::SUCCESS) return std::int64_t{-1};
  return delay;
}

std::int64_t tcp_ping(const std::string& host, std::uint16_t port) {
  const auto start = Clock::now();
  if (net::tcp_connect_check(host, port, kPingLimit)) return -1;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace proxy_status

void register_latency_commands(Context& ctx) {
  CommandTable& table = ctx.commands();
  table.add("test_delay",
            [&ctx](const std::string& name) { return proxy_status::test_delay(clash::controller_target(ctx), name); },
            arg::string("name"));
  // A failed ping is an answer, not an error.
  table.add("tcp_ping",
            [](const std::string& host, std::uint16_t port) {
              return Result<nlohmann::json>(nlohmann::json{{"delay", proxy_status::tcp_ping(host, port)}});
            },
            arg::string("host"), arg::u16("port"));
}

}  // namespace quorvel
