#include <cstddef>
#include <string>

#include <benchmark/benchmark.h>

#include "core/core_log.h"

namespace quorvel {
namespace {

constexpr std::size_t kLineBytes = 100 * 1024;

// A 100 KB line made of one unit repeated: escape introducers that never close cost as much to
// clean as plain text, however many of them a line holds.
std::string line_of(const std::string& unit) {
  std::string line;
  while (line.size() < kLineBytes) line += unit;
  return line;
}

void BM_CoreLogLine(benchmark::State& state, const std::string& unit) {
  const std::string line = line_of(unit);
  for (auto _ : state) benchmark::DoNotOptimize(core_log::entry(line, "s3cr3t"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK_CAPTURE(BM_CoreLogLine, plain_text, std::string("level=info msg=\"[TCP] a --> b\" "))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CoreLogLine, unterminated_osc, std::string("\x1b]x"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CoreLogLine, unterminated_c1_osc, std::string("\xC2\x9Dx"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CoreLogLine, unfinished_csi, std::string("\x1b[1"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CoreLogLine, closed_titles, std::string("\x1b]0;title\x07"))->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel
