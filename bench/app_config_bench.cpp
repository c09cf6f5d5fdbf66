#include <benchmark/benchmark.h>

#include "context/app_state.h"
#include "large_subscription.h"
#include "support/test_app.h"
#include "util/files.h"

namespace quorvel {
namespace {

// The front end polls get_app_config every two seconds from several screens;
// with a 10,000-node configuration active the answer must stay cheap.
void BM_GetAppConfigWithLargeConfiguration(benchmark::State& state) {
  testing::TestApp app;
  if (!app.setup().ok() || !app.invoke("init_app").ok) {
    state.SkipWithError("back end did not start");
    return;
  }
  if (!files::write_atomic(app.app().state().config_path, bench::large_subscription())) {
    state.SkipWithError("could not write the configuration");
    return;
  }
  if (app.invoke("get_app_config").value["subscriptionAvailable"] != true) {
    state.SkipWithError("the configuration was not recognised");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(app.invoke_text("get_app_config"));
}
BENCHMARK(BM_GetAppConfigWithLargeConfiguration)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel
