#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMenu>

#include <benchmark/benchmark.h>

#include "support/temp_dir.h"
#include "tray.h"

// The tray with the largest node lists a subscription brings.
namespace quorvel::shell {
namespace {

constexpr int kNodes = 10'000;

TrayBadge band_of(int delay) {
  if (delay < 200) return TrayBadge::Green;
  return delay < 500 ? TrayBadge::Yellow : TrayBadge::Red;
}

// Every node measured, with `salt` moving each latency; `prefix` names them.
TrayModel model(const char* prefix, int salt) {
  std::vector<TrayNode> nodes;
  nodes.reserve(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "%s 香港 %05d", prefix, i);
    const int delay = 1 + (i * 7 + salt) % 700;
    nodes.push_back({name, i == 0, std::to_string(delay) + "ms", band_of(delay)});
  }
  TrayModel result;
  result.connected = true;
  result.toggle_label = "断开连接（关闭系统代理）";
  result.smart_checked = true;
  result.speed_test_label = "⚡ 延迟测速";
  result.nodes = std::make_shared<const std::vector<TrayNode>>(std::move(nodes));
  return result;
}

std::unique_ptr<Tray> make_tray(const testing::TempDir& dir) {
  QImage icon(22, 22, QImage::Format_ARGB32);
  icon.fill(Qt::gray);
  for (std::string_view file : {kTrayIconOff, kTrayIconOn}) icon.save(QString::fromStdString((dir.path() / file).string()));
  return std::move(Tray::create(dir.path(), {})).value();
}

QMenu& node_list(Tray& tray) {
  for (QAction* action : tray.menu().actions()) {
    if (action->objectName() == QLatin1String(tray_item::kNodes.data())) return *action->menu();
  }
  std::abort();
}

// Alternates between two models, drawing each in turn.
void alternate(benchmark::State& state, const TrayModel& first, const TrayModel& second, bool list_open) {
  testing::TempDir dir;
  auto tray = make_tray(dir);
  tray->render(first);
  if (list_open) node_list(*tray).popup({0, 0});
  bool even = false;
  for (auto _ : state) {
    tray->render(even ? first : second);
    even = !even;
  }
  node_list(*tray).hide();
}

// A new subscription while the list is open: other names, every row built again.
void BM_TrayNewNodeList(benchmark::State& state) {
  alternate(state, model("A", 0), model("B", 0), true);
}
BENCHMARK(BM_TrayNewNodeList)->Unit(benchmark::kMillisecond);

// The rows exist only while the list is open: each opening builds them.
void BM_TrayOpenNodeList(benchmark::State& state) {
  testing::TempDir dir;
  auto tray = make_tray(dir);
  tray->render(model("A", 0));
  QMenu& list = node_list(*tray);
  for (auto _ : state) {
    list.popup({0, 0});
    state.PauseTiming();
    list.hide();
    while (list.actions().size() > 2) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TrayOpenNodeList)->Unit(benchmark::kMillisecond);

// A speed test's tick: every latency new, with the list closed or open.
void BM_TrayAllLatencies(benchmark::State& state) {
  alternate(state, model("A", 0), model("A", 1), state.range(0) != 0);
}
BENCHMARK(BM_TrayAllLatencies)->Arg(0)->Arg(1)->ArgName("open")->Unit(benchmark::kMillisecond);

// A refresh that found nothing new.
void BM_TrayUnchanged(benchmark::State& state) {
  alternate(state, model("A", 0), model("A", 0), true);
}
BENCHMARK(BM_TrayUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::shell

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
