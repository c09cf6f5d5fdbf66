#pragma once

// Latency measurements: one node through the core, a plain TCP connect, and
// a whole group in one request for the tray.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "proxy/selection_model.h"
#include "util/http.h"
#include "util/result.h"

namespace quorvel {

class Context;
struct ControllerTarget;

// Where the core measures: a public plain-HTTP check answering 204.
inline constexpr const char* kDelayTestUrl = "http://cp.cloudflare.com/generate_204";
inline constexpr const char* kDelayTestTimeoutMs = "5000";

namespace proxy_status {

// One node's latency cell in the tray.
struct NoMeasurement {
  bool operator==(const NoMeasurement&) const = default;
};
struct Failed {
  bool operator==(const Failed&) const = default;
};
struct Delay {
  std::int64_t ms;
  bool operator==(const Delay&) const = default;
};
using Cell = std::variant<NoMeasurement, Delay, Failed>;

struct NodeStatus {
  std::vector<std::pair<std::string, Cell>> cells;  // in the selector's order
  std::optional<std::string> selected;
};

using GroupDelays = std::map<std::string, std::int64_t>;

// The current selector's nodes with the latency the core last recorded.
Result<NodeStatus> fetch_status(Context& ctx);
// The same for a selection already at hand: the last entry of each node's
// "history" decides, whatever came before it.
NodeStatus node_status(const proxy_mode::ProxySelectionState& state);

// For group tests: 30-second limit, never a proxy.
Result<http::Client> benchmark_client();

// Tests every node of the current selector in one request to the core.
Result<GroupDelays> run_group_delay(Context& ctx);
Result<GroupDelays> run_group_delay(const ControllerTarget& target, const std::optional<std::string>& selector);

// Cells from a group test: a positive delay, otherwise failed; an empty
// answer fails every cell.
void apply_delay_results(std::vector<std::pair<std::string, Cell>>& cells, const GroupDelays& results);

// The core's delay for one node or group in milliseconds, -1 when it gave none.
Result<std::int64_t> test_delay(const ControllerTarget& target, const std::string& name);

// Milliseconds to resolve and connect to host:port, -1 on any failure.
std::int64_t tcp_ping(const std::string& host, std::uint16_t port);

}  // namespace proxy_status

// test_delay and tcp_ping.
void register_latency_commands(Context& ctx);

}  // namespace quorvel
