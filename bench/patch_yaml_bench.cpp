/*
 * Times subscription::patch_yaml on the large generated subscription and sets it beside js-yaml
 * handling the same text under Node. The js-yaml figure is optional: when it cannot be had, the
 * reason travels in JsYamlFigure to the benchmark's label, and the patch_yaml figures are still
 * reported.
 */
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "large_subscription.h"
#include "subscription/subscription.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/subprocess.h"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kJsYamlIterations = 5;
constexpr const char* kSecret = "3f8dc4226e4bfeb87d925732b7124d12";
// Beside this file; the benchmark runs from the build tree.
const std::filesystem::path kJsYamlScript = std::filesystem::path(QUORVEL_SOURCE_DIR) / "bench" / "js-yaml" / "roundtrip.mjs";

// Either milliseconds is set, or problem says why it is not.
struct JsYamlFigure {
  std::optional<double> milliseconds;
  std::string problem;
};

// js-yaml's mean load + dump of the same text, measured once per run.
JsYamlFigure js_yaml_round_trip(const std::string& text) {
  testing::TempDir dir;
  const auto file = dir.path() / "subscription.yaml";
  if (Status written = files::write_atomic(file, text); !written) return {std::nullopt, written.error().text};
  auto output = subprocess::run("node", {kJsYamlScript.string(), file.string(), std::to_string(kJsYamlIterations)},
                                std::chrono::minutes(5));
  if (!output) return {std::nullopt, "node: " + output.error().text};
  if (!output->succeeded()) return {std::nullopt, "node: " + output->err.substr(0, 300)};
  try {
    // stod reads the leading number and ignores what follows, such as a newline; it throws when
    // there is no number.
    return {std::stod(output->out), {}};
  } catch (const std::exception&) {
    return {std::nullopt, "unexpected output: " + output->out.substr(0, 100)};
  }
}

void BM_PatchYaml(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count; the
  // statics keep text generation and the Node run to one each.
  static const std::string text = bench::large_subscription();
  static const JsYamlFigure js_yaml = js_yaml_round_trip(text);
  Clock::duration spent{};
  for (auto _ : state) {
    const auto begin = Clock::now();
    auto patched = subscription::patch_yaml(text, kSecret);
    // Stops before the result is checked and destroyed, so ours_ms covers patch_yaml alone, unlike
    // the library's own loop time.
    spent += Clock::now() - begin;
    if (!patched) {
      state.SkipWithError(patched.error().text.c_str());
      return;
    }
    benchmark::DoNotOptimize(patched);
  }
  const double ours_ms =
      std::chrono::duration<double, std::milli>(spent).count() / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["ours_ms"] = ours_ms;
  if (js_yaml.milliseconds) {
    state.counters["js_yaml_ms"] = *js_yaml.milliseconds;
    // Above 1 means js-yaml is slower: 300 ms against 50 ms gives 6.
    state.counters["js_yaml_over_ours"] = *js_yaml.milliseconds / ours_ms;
  } else {
    state.SetLabel("js-yaml comparison skipped (run npm ci --prefix bench/js-yaml): " + js_yaml.problem);
  }
}
BENCHMARK(BM_PatchYaml)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
