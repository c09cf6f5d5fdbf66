#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <simdjson.h>

#include "context/app_state.h"
#include "core/controller_client.h"
#include "large_subscription.h"
#include "proxy/selection_model.h"
#include "session/proxy_mode.h"
#include "session/proxy_status.h"
#include "support/local_server.h"
#include "support/test_app.h"
#include "support/yaml_merge_chain.h"
#include "util/core_endpoints.h"
#include "util/files.h"

namespace quorvel {
namespace {

constexpr int kNodes = 20'000;
constexpr std::size_t kHistory = 10;

std::string node_name(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "🇭🇰 香港 %05d", index);
  return name;
}

// The core's answer for a large subscription: every node with a full
// history, select groups holding all of them, and GLOBAL.
std::string large_proxies_answer(const std::vector<std::string>& nodes, const std::vector<std::string>& groups) {
  std::string members = "\"DIRECT\"";
  for (const std::string& name : nodes) members += ",\"" + name + "\"";
  std::string body = R"({"proxies":{)";
  body += R"("DIRECT":{"alive":true,"extra":{},"history":[],"id":"","name":"DIRECT","type":"Direct","udp":true},)";
  body += R"("REJECT":{"alive":true,"extra":{},"history":[],"id":"","name":"REJECT","type":"Reject","udp":true},)";
  for (std::size_t i = 1; i <= nodes.size(); ++i) {
    const std::string& name = nodes[i - 1];
    body += "\"" + name + R"(":{"alive":true,"dialer-proxy":"","extra":{},"history":[)";
    for (std::size_t h = 0; h < kHistory; ++h) {
      if (h > 0) body += ',';
      body += R"({"time":"2026-12-14T12:00:0)" + std::to_string(h) + R"(.123456789+08:00","delay":)" +
              std::to_string((i + h) % 400) + "}";
    }
    body += R"(],"id":"","interface":"","mptcp":false,"name":")" + name +
            R"(","routing-mark":0,"smux":false,"tfo":false,"type":"Shadowsocks","udp":true,"uot":false,"xudp":false},)";
  }
  std::string global_members = members;
  for (const std::string& group : groups) {
    body += "\"" + group + R"(":{"alive":true,"all":[)" + members + R"(],"extra":{},"hidden":false,"history":[],)" +
            R"("icon":"","name":")" + group + R"(","now":")" + nodes.front() +
            R"(","testUrl":"","type":"Selector","udp":true},)";
    global_members += ",\"" + group + "\"";
  }
  body += R"("GLOBAL":{"alive":true,"all":[)" + global_members + R"(,"REJECT"],"extra":{},"hidden":false,)" +
          R"("history":[],"icon":"","name":"GLOBAL","now":")" + groups.front() + R"(","type":"Selector","udp":true}}})";
  return body;
}

constexpr std::string_view kConfig = R"(proxy-groups:
  - {name: Proxy, type: select, proxies: [DIRECT]}
  - {name: Auto, type: url-test, proxies: [DIRECT]}
)";

std::vector<std::string> node_names() {
  std::vector<std::string> names;
  for (int i = 1; i <= kNodes; ++i) names.push_back(node_name(i));
  return names;
}

struct Fixture {
  std::string body = large_proxies_answer(node_names(), {"Proxy"});
  LocalServer server{[this](httplib::Server& s, LocalServer&) {
    s.Get("/proxies", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, "application/json");
    });
  }};
  ControllerTarget target{server.url(""), "secret"};
};

Fixture& fixture() {
  static Fixture shared;
  return shared;
}

std::string fetch(benchmark::State& state) {
  auto body = clash_get_body(fixture().target, "/proxies");
  if (!body) state.SkipWithError(body.error().text.c_str());
  return body ? std::move(body).value() : std::string();
}

// The floor: the body over the controller client and one simdjson parse.
void BM_FetchAndParseProxies(benchmark::State& state) {
  for (auto _ : state) {
    const std::string body = fetch(state);
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(body).get(root) != simdjson::SUCCESS) state.SkipWithError("parse");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().body.size()));
}
BENCHMARK(BM_FetchAndParseProxies)->Unit(benchmark::kMillisecond)->UseRealTime();

// What get_selection and the command reply do, from the request to the text sent to the page.
void BM_SelectionFromFetchToText(benchmark::State& state) {
  const auto mode = static_cast<proxy_mode::ProxyMode>(state.range(0));
  for (auto _ : state) {
    const std::string body = fetch(state);
    auto answer = proxy_mode::ProxiesAnswer::parse(body);
    auto config = proxy_mode::parse_proxy_config(kConfig);
    if (!answer || !config) {
      state.SkipWithError("parse");
      break;
    }
    const auto selection = proxy_mode::selection_state(mode, *config, *answer);
    if (selection.nodes.size() != kNodes) state.SkipWithError("wrong node count");
    benchmark::DoNotOptimize(selection.to_json_text());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().body.size()));
}
BENCHMARK(BM_SelectionFromFetchToText)
    ->ArgName("mode")
    ->Arg(static_cast<int>(proxy_mode::ProxyMode::Smart))
    ->Arg(static_cast<int>(proxy_mode::ProxyMode::Global))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The configuration's groups read through a merge chain that doubles the
// merge paths at every level (2^40 paths at 40 levels): this runs in every
// selection answer, which must stay well under a second.
void BM_ProxyConfigThroughMergeChain(benchmark::State& state) {
  const std::string top = "*m" + std::to_string(state.range(0));
  const std::string text = "proxy: &proxy {type: select, proxies: [DIRECT]}\n" +
                           testing::merge_chain(static_cast<int>(state.range(0))) + "proxy-groups:\n  - {<<: [" + top +
                           ", *proxy], name: Proxy}\n  - {<<: " + top + ", name: Auto, type: url-test}\n";
  for (auto _ : state) {
    auto config = proxy_mode::parse_proxy_config(text);
    if (!config || config->groups.size() != 2 || config->groups[0].type != "select") state.SkipWithError("read");
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_ProxyConfigThroughMergeChain)->ArgName("levels")->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

// The whole get_proxy_selection path for the subscription of
// large_subscription.h: its file on disk, the settings, GET /proxies from a
// controller on the core's port, the selection and the reply text.
class SelectionCommand {
 public:
  SelectionCommand() {
    std::vector<std::string> nodes;
    for (std::size_t i = 0; i < bench::kNodes; ++i) nodes.push_back(bench::node_name(i));
    body_ = large_proxies_answer(nodes, {"节点选择", "自动选择", "故障转移"});
  }

  // Why it cannot run, or nothing.
  std::optional<std::string> start() {
    if (Status set_up = app_.setup(); !set_up) return set_up.error().text;
    if (Status made = files::create_dirs(app_.app().state().config_path.parent_path()); !made) return made.error().text;
    if (Status written = rewrite_config(); !written) return written.error().text;
    try {
      controller_.emplace(
          [this](httplib::Server& s, LocalServer&) {
            s.Get("/proxies", [this](const httplib::Request&, httplib::Response& response) {
              response.set_content(body_, "application/json");
            });
          },
          kControllerPort);
    } catch (const std::exception& taken) {
      return std::string(taken.what()) + " (a core or another run holds it)";
    }
    // A running client has read the file once already.
    if (auto first = reply(); !first) return first.error().text;
    return std::nullopt;
  }

  // A new file in place of the old, as a subscription update leaves it.
  Status rewrite_config() { return files::write_atomic(app_.app().state().config_path, config_); }

  Result<std::string> reply() {
    auto selection = proxy_mode::get_selection(app_.context());
    if (!selection) return selection.error();
    return selection->to_json_text();
  }

  Result<proxy_status::NodeStatus> node_status() { return proxy_status::fetch_status(app_.context()); }

 private:
  std::string config_ = bench::large_subscription();
  std::string body_;
  testing::TestApp app_;
  std::optional<LocalServer> controller_;
};

// CPU time is the calling thread's: the client's share without the
// controller's serving. Cold: the configuration file was just replaced.
// Warm: the file is as start()'s call read it.
void BM_SelectionCommand(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  SelectionCommand command;
  if (const auto unavailable = command.start()) {
    state.SkipWithError(unavailable->c_str());
    return;
  }
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      if (Status replaced = command.rewrite_config(); !replaced) state.SkipWithError(replaced.error().text.c_str());
      state.ResumeTiming();
    }
    auto text = command.reply();
    if (!text) {
      state.SkipWithError(text.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SelectionCommand)->ArgName("cold")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The tray's latency rows, read every 400 ms during a speed test: the same
// fetch as the command, then each node's last recorded delay.
void BM_TrayNodeStatus(benchmark::State& state) {
  SelectionCommand command;
  if (const auto unavailable = command.start()) {
    state.SkipWithError(unavailable->c_str());
    return;
  }
  for (auto _ : state) {
    auto status = command.node_status();
    if (!status || status->cells.size() != bench::kNodes) {
      state.SkipWithError(status ? "wrong node count" : status.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_TrayNodeStatus)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
