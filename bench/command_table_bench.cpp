/*
 * Measures a full round trip through CommandTable: JSON argument text goes in, a small handler
 * answers, and the loop waits for the reply.
 */
#include <future>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "context/command_table.h"
#include "util/runtime.h"

namespace quorvel {
namespace {

// Cost of decoding a typical selection request and answering it, off the UI thread.
void BM_InvokeWithArguments(benchmark::State& state) {
  Runtime runtime;
  CommandTable table;
  table.add(
      "select_proxy",
      [](const std::string& selector, const std::string& proxy, std::optional<bool>) {
        // For the arguments below this is 5 + 18 = 23, counted in UTF-8 bytes.
        return Result<nlohmann::json>(selector.size() + proxy.size());
      },
      arg::string("selector"), arg::string("proxy"), arg::optional_boolean("closeConnections"));
  const std::string args = R"({"selector":"Proxy","proxy":"🇭🇰 香港 01","closeConnections":true})";
  for (auto _ : state) {
    // A promise can be set only once, so each pass makes its own; get() then waits for the
    // callback, which holds it by reference.
    std::promise<CommandReply> reply;
    table.invoke("select_proxy", args, runtime, [&reply](CommandReply r) { reply.set_value(std::move(r)); });
    benchmark::DoNotOptimize(reply.get_future().get());
  }
}
BENCHMARK(BM_InvokeWithArguments);

}  // namespace
}  // namespace quorvel
