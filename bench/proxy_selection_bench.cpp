#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <simdjson.h>

#include "core/controller_client.h"
#include "proxy/selection_model.h"
#include "support/local_server.h"
#include "support/yaml_merge_chain.h"

namespace quorvel {
namespace {

constexpr int kNodes = 20'000;
constexpr int kHistory = 10;

std::string node_name(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "🇭🇰 香港 %05d", index);
  return name;
}

// The core's answer for a large subscription: every node with a full
// history, one select group holding all of them, and GLOBAL.
std::string large_proxies_answer() {
  std::string members = "\"DIRECT\"";
  for (int i = 1; i <= kNodes; ++i) members += ",\"" + node_name(i) + "\"";
  std::string body = R"({"proxies":{)";
  body += R"("DIRECT":{"alive":true,"extra":{},"history":[],"id":"","name":"DIRECT","type":"Direct","udp":true},)";
  body += R"("REJECT":{"alive":true,"extra":{},"history":[],"id":"","name":"REJECT","type":"Reject","udp":true},)";
  for (int i = 1; i <= kNodes; ++i) {
    const std::string name = node_name(i);
    body += "\"" + name + R"(":{"alive":true,"dialer-proxy":"","extra":{},"history":[)";
    for (int h = 0; h < kHistory; ++h) {
      if (h > 0) body += ',';
      body += R"({"time":"2026-12-14T12:00:0)" + std::to_string(h) + R"(.123456789+08:00","delay":)" +
              std::to_string((i + h) % 400) + "}";
    }
    body += R"(],"id":"","interface":"","mptcp":false,"name":")" + name +
            R"(","routing-mark":0,"smux":false,"tfo":false,"type":"Shadowsocks","udp":true,"uot":false,"xudp":false},)";
  }
  body += R"("Proxy":{"alive":true,"all":[)" + members + R"(],"extra":{},"hidden":false,"history":[],"icon":"",)" +
          R"("name":"Proxy","now":")" + node_name(1) + R"(","testUrl":"","type":"Selector","udp":true},)";
  body += R"("GLOBAL":{"alive":true,"all":[)" + members + R"(,"Proxy","REJECT"],"extra":{},"hidden":false,)" +
          R"("history":[],"icon":"","name":"GLOBAL","now":"Proxy","type":"Selector","udp":true}}})";
  return body;
}

constexpr std::string_view kConfig = R"(proxy-groups:
  - {name: Proxy, type: select, proxies: [DIRECT]}
  - {name: Auto, type: url-test, proxies: [DIRECT]}
)";

struct Fixture {
  std::string body = large_proxies_answer();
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
    const auto selection = proxy_mode::selection_state(mode, *config, answer->proxies());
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

}  // namespace
}  // namespace quorvel
