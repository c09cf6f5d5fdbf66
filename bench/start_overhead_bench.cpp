/*
 * Measures what start_clash costs beyond a bare launch of the core. Each iteration first spawns
 * the core binary directly with the app's configuration file and kills it, then runs start_clash
 * and stop_clash, and reports the difference of the two times. The two runs follow one another and
 * do not overlap.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include <benchmark/benchmark.h>

#include "context/app_state.h"
#include "session/clash.h"
#include "support/test_app.h"
#include "util/files.h"
#include "util/subprocess.h"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::filesystem::path kResources = std::filesystem::path(QUORVEL_BIN_DIR) / "resources";

// How long the bare core takes from spawn until its controller and listeners answer.
double bare_core_start_seconds(const std::filesystem::path& config, const std::string& secret) {
  const auto begin = Clock::now();
  // -d gets the directory two levels above the file: data_dir for
  // data_dir/clash-configs/config.yaml.
  auto child = subprocess::Child::spawn((kResources / "binaries" / "mihomo").string(),
                                        {"-d", config.parent_path().parent_path().string(), "-f", config.string()});
  // A duration from a steady clock is never negative, so -1 can mark a failed spawn; the caller
  // tests for it.
  if (!child) return -1;
  while (clash::api_ready(secret)) std::this_thread::sleep_for(1ms);
  // Taken before the kill, so shutting down is not counted.
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  (void)(*child)->kill();
  while ((*child)->next().kind != subprocess::Child::Event::Kind::end) {
  }
  return seconds;
}

// The client's own cost of start_clash: port checks, orphan reaping, spawning,
// probing and publishing, over what the core itself needs to come up.
void BM_StartClashOverhead(benchmark::State& state) {
  testing::TestApp app(std::make_shared<testing::TempDir>(), {}, "none", kResources);
  if (!app.setup().ok() || !app.invoke("init_app").ok) {
    state.SkipWithError("back end did not start");
    return;
  }
  const auto config = app.data_dir() / "clash-configs" / "config.yaml";
  const std::string secret = app.app().state().controller_secret.get();
  double overhead_total = 0;
  for (auto _ : state) {
    const double core = bare_core_start_seconds(config, secret);
    const auto begin = Clock::now();
    const bool started = app.invoke("start_clash").ok;
    const double full = std::chrono::duration<double>(Clock::now() - begin).count();
    // Runs after the time is taken, so stopping is not counted, and before the check, so a failed
    // start is followed by a stop too.
    app.invoke("stop_clash");
    if (!started || core < 0) {
      state.SkipWithError("start failed");
      return;
    }
    // With full at 0.30 s and core at 0.25 s the iteration counts as 50 ms; it goes negative if
    // the bare launch took longer.
    state.SetIterationTime(full - core);
    overhead_total += full - core;
  }
  // Seconds become a mean in milliseconds: 0.5 s in total over 10 iterations gives 50.
  state.counters["overhead_ms"] = benchmark::Counter(overhead_total * 1000 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StartClashOverhead)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
