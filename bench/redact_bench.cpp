/*
 * Measures core_diagnostics::redact over a synthetic core log. The lines are built before timing
 * starts, and one iteration redacts all of them, one call per line, with the same secret. The
 * reported time is therefore for 10,000 lines, while the item and byte rates count single lines
 * and input bytes.
 */
#include <cstddef>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/core_diagnostics.h"

namespace quorvel {
namespace {

constexpr std::size_t kLines = 10'000;
constexpr const char* kSecret = "3f8dc4226e4bfeb87d925732b7124d12";

// Core log output as it arrives: mostly connection records, some with colour
// codes, subscription URLs, credentials or the controller secret.
std::vector<std::string> core_log(std::size_t count) {
  const std::string stamp = "time=\"2026-12-14T12:00:00.123456789+08:00\" ";
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string port = std::to_string(50000 + i % 10000);
    // Of every ten lines, four take cases 0 to 3 and six the default, so 10,000 lines hold 1,000
    // of each case and 6,000 plain records.
    switch (i % 10) {
      case 0:
        lines.push_back(stamp + "level=warning msg=\"fetch https://sub.example.com/api/v1/client/subscribe?token=" +
                        port + "abcdef failed: context deadline exceeded\"");
        break;
      case 1:
        lines.push_back(stamp + "level=error msg=\"proxy 🇯🇵 日本 02: auth failed, password=\\\"hunter" + port +
                        "\\\", uuid: 3b1c9e2a-" + port + "\"");
        break;
      case 2:
        lines.push_back("\x1b[36mINFO\x1b[0m[0042] [TCP] 127.0.0.1:" + port +
                        " --> api.github.com:443 match RuleSet(proxy) using Proxy[🇺🇸 美国 03]");
        break;
      case 3:
        // This has to be the constant that redact is given below, or the line would not contain
        // the secret passed to it.
        lines.push_back(stamp + "level=info msg=\"RESTful API listening at: 127.0.0.1:4788, secret " +
                        std::string(kSecret) + "\"");
        break;
      default:
        lines.push_back(stamp + "level=info msg=\"[TCP] 127.0.0.1:" + port +
                        " --> www.google.com:443 match DomainSuffix(google.com) using 🇭🇰 香港 01\"");
    }
  }
  return lines;
}

void BM_RedactCoreLog(benchmark::State& state) {
  const auto lines = core_log(kLines);
  std::size_t bytes = 0;
  // Summed outside the timed loop; the throughput counts input, not redacted output.
  for (const auto& line : lines) bytes += line.size();
  for (auto _ : state) {
    for (const auto& line : lines) benchmark::DoNotOptimize(core_diagnostics::redact(line, kSecret));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RedactCoreLog)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
