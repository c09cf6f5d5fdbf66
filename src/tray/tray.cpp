/*
 * Keeps one view_ that clicks, bus events, timers and the rate stream change under mutex_; each
 * change is followed by publish, which builds a model and sends it to the shell if it is new. Work
 * that talks to the core runs in spawned tasks. Mode and node clicks move their check first, and
 * the persisted mode or a fresh node list corrects it afterwards. The tasks and listeners capture
 * this, so a Tray has to outlive them.
 */
#include "tray/tray.h"

#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "context/app_state.h"
#include "context/context.h"
#include "session/clash.h"
#include "session/connection.h"
#include "session/proxy_mode.h"
#include "session/selection_commands.h"
#include "util/log.h"

namespace quorvel::tray {
namespace {

using proxy_mode::ProxyMode;

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("tray");
  return instance;
}

std::shared_ptr<spdlog::logger> nodes_logger() {
  static const auto instance = log::get("tray_nodes");
  return instance;
}

bool rates_wanted(const AppState& state) { return state.traffic_display.load() && state.system_proxy_enabled.get(); }

std::vector<TrayNode> rows_of(const proxy_status::NodeStatus& status) {
  std::vector<TrayNode> rows;
  rows.reserve(status.cells.size());
  for (const auto& [name, cell] : status.cells) {
    // With nothing selected, no row is checked.
    rows.push_back({.name = name,
                    .checked = status.selected && *status.selected == name,
                    .latency = latency_text(cell),
                    .badge = badge_for(cell)});
  }
  return rows;
}

}  // namespace

Tray::Tray(Context& ctx, TrayActions actions, TrayTiming timing)
    : ctx_(ctx),
      actions_(std::move(actions)),
      timing_(timing),
      traffic_(ctx.runtime(),
               {.target = [&ctx] { return clash::controller_target(ctx); },
                .wanted = [&ctx] { return rates_wanted(ctx.state()); }},
               [this](const std::optional<TrafficSample>& sample) { show_rates(sample); }, timing.traffic) {}

Tray::~Tray() { shutdown(); }

void Tray::create() {
  {
    std::lock_guard lock(mutex_);
    view_.mode = proxy_mode::persisted_mode(ctx_);
    // Nothing is known about the core yet: the list stays usable until the first event says otherwise.
    view_.core_ready = true;
  }
  // Comes before the listeners are added, so the first model is drawn before an event can change
  // it.
  publish();
  EventBus& events = ctx_.events();
  listeners_.push_back(events.listen("connection-changed", [this](const nlohmann::json&) { update_icon(); }));
  listeners_.push_back(events.listen("proxy-mode-changed", [this](const nlohmann::json& mode) {
    // An unknown mode name falls back to Smart, while a payload that is not a string is ignored.
    if (mode.is_string()) update_mode(proxy_mode::parse_mode(mode.get<std::string>()).value_or(ProxyMode::Smart));
  }));
  for (const char* core_event : {"mihomo-ready", "mihomo-exit", "mihomo-status"}) {
    listeners_.push_back(
        events.listen(core_event, [this](const nlohmann::json&) { update_mode(proxy_mode::persisted_mode(ctx_)); }));
  }
  ctx_.runtime().spawn_interval(timing_.node_refresh, [this] { refresh_nodes(); });
  // Replaces the assumed core_ready with the real one, loads the first node list and picks up a
  // mode change made before the listeners were in place.
  update_mode(proxy_mode::persisted_mode(ctx_));
  traffic_.start();
}

// A second run, such as the destructor's after an explicit call, finds listeners_ empty and only
// sets the stop flag again.
void Tray::shutdown() {
  for (const auto id : listeners_) ctx_.events().unlisten(id);
  listeners_.clear();
  traffic_.stop();
}

void Tray::on_item(std::string_view id) {
  if (id == tray_item::kShow) {
    actions_.show_window();
  } else if (id == tray_item::kQuit) {
    actions_.quit();
  } else if (id == tray_item::kToggleProxy) {
    toggle_proxy();
  } else if (id == tray_item::kModeSmart) {
    choose_mode(ProxyMode::Smart);
  } else if (id == tray_item::kModeGlobal) {
    choose_mode(ProxyMode::Global);
  }
}

void Tray::toggle_proxy() {
  // The target is fixed at the click, so the task still does what the user asked for if the state
  // changes before it runs.
  const bool wanted = !ctx_.state().system_proxy_enabled.get();
  ctx_.runtime().spawn([this, wanted] {
    // On success the connection's own event brings the icon along.
    if (Status switched = connection::set_system_proxy(ctx_, wanted); !switched) {
      update_icon();
      report_error(switched.error().text);
    }
  });
}

void Tray::choose_mode(ProxyMode mode) {
  // The check moves before the change is applied; if that fails, the task puts the persisted mode
  // back.
  update_mode(mode);
  ctx_.runtime().spawn([this, mode] {
    if (auto applied = selection::set_proxy_mode(ctx_, mode); !applied) {
      logger()->warn("tray mode change failed: {}", applied.error().text);
      update_mode(proxy_mode::persisted_mode(ctx_));
      report_error(applied.error().text);
    }
  });
}

void Tray::on_node(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    // Models already sent share the old rows, so a copy is edited and the pointer swapped instead
    // of changing them in place.
    auto rows = *view_.nodes;
    for (auto& row : rows) row.checked = row.name == name;
    view_.nodes = std::make_shared<const std::vector<TrayNode>>(std::move(rows));
  }
  publish();
  nodes_logger()->info("tray_nodes: select node \"{}\"", name);
  ctx_.runtime().spawn([this, name] {
    if (auto chosen = selection::select_home_proxy(ctx_, name, true); !chosen) {
      nodes_logger()->warn("tray node selection failed: {}", chosen.error().text);
      report_error(chosen.error().text);
    }
    // Runs after success as well as failure, so the rows end up showing what the core reports.
    refresh_nodes();
  });
}

void Tray::on_speed_test() {
  {
    std::lock_guard lock(mutex_);
    // Also turns clicks away while a result is on show, since only the timer in finish_speed_test
    // returns the state to Idle.
    if (view_.speed_test != SpeedTest::Idle) return;
    view_.speed_test = SpeedTest::Running;
  }
  publish();
  nodes_logger()->info("tray_nodes: benchmark started");
  ctx_.runtime().spawn([this] { run_speed_test(); });
}

void Tray::run_speed_test() {
  if (auto client = proxy_status::benchmark_client(); !client) {
    nodes_logger()->warn("tray_nodes: benchmark client: {}", client.error().text);
    finish_speed_test(SpeedTest::Failed);
    return;
  }
  // The group test runs in its own task; meanwhile the rows fill in as the core records results.
  auto outcome = std::make_shared<std::promise<Result<proxy_status::GroupDelays>>>();
  // The shared pointer keeps the promise alive until both this function and the spawned task are
  // done with it.
  auto delays = outcome->get_future();
  ctx_.runtime().spawn([this, outcome] { outcome->set_value(proxy_status::run_group_delay(ctx_)); });
  // Polls at least once, then after each speed_test_tick (400 ms by default) until the group
  // result is in; a failed poll just leaves the rows as they were.
  do {
    if (auto status = proxy_status::fetch_status(ctx_)) show_nodes(*status);
  } while (delays.wait_for(timing_.speed_test_tick) != std::future_status::ready);

  const auto results = delays.get();
  // Fetched once more because the last poll may be older than the final results.
  auto status = proxy_status::fetch_status(ctx_);
  if (!status) {
    nodes_logger()->warn("tray_nodes: benchmark final fetch failed: {}", status.error().text);
    finish_speed_test(SpeedTest::Failed);
    return;
  }
  // The group's own delays are laid over the fetched cells. If that request failed, the rows keep
  // what the core recorded and the test still counts as finished.
  if (results) {
    proxy_status::apply_delay_results(status->cells, *results);
  } else {
    nodes_logger()->warn("tray_nodes: group delay request failed: {}", results.error().text);
  }
  show_nodes(*status);
  finish_speed_test(SpeedTest::Finished);
  nodes_logger()->info("tray_nodes: benchmark finished");
}

void Tray::finish_speed_test(SpeedTest result) {
  {
    std::lock_guard lock(mutex_);
    view_.speed_test = result;
  }
  publish();
  // The result label stays for result_shown, 2 s by default, before a new test can begin.
  ctx_.runtime().spawn_after(timing_.result_shown, [this] {
    {
      std::lock_guard lock(mutex_);
      view_.speed_test = SpeedTest::Idle;
    }
    publish();
  });
}

void Tray::update_icon() {
  const bool connected = ctx_.state().system_proxy_enabled.get();
  const bool core_ready = ctx_.state().core.status().ready;
  {
    std::lock_guard lock(mutex_);
    view_.connected = connected;
    // The mode checks are left alone: a mode click may be moving them.
    view_.core_ready = core_ready;
    // Clears the rates at once rather than when the stream notices the disconnect.
    if (!connected) view_.rates.clear();
  }
  publish();
  // Without this, an idle stream would see a new connection only at its next check, up to 3 s
  // later by default.
  traffic_.wake();
}

void Tray::update_mode(ProxyMode mode) {
  const bool core_ready = ctx_.state().core.status().ready;
  {
    std::lock_guard lock(mutex_);
    view_.mode = mode;
    view_.core_ready = core_ready;
  }
  publish();
  refresh_nodes();
}

void Tray::refresh_nodes() {
  {
    std::lock_guard lock(mutex_);
    // One fetch loop runs at a time. Five calls during a fetch set the same flag and cost one
    // extra pass, not five.
    if (refreshing_) {
      refresh_again_ = true;
      return;
    }
    refreshing_ = true;
  }
  ctx_.runtime().spawn([this] {
    for (;;) {
      {
        // Cleared before the fetch, so a call that arrives during it is remembered; clearing it
        // afterwards would lose that call.
        std::lock_guard lock(mutex_);
        refresh_again_ = false;
      }
      // A failed fetch keeps the rows the menu has.
      if (auto status = proxy_status::fetch_status(ctx_)) show_nodes(*status);
      // The test and the reset of refreshing_ share one lock, so no call can be folded into a loop
      // that has already decided to end.
      std::lock_guard lock(mutex_);
      if (!refresh_again_) {
        refreshing_ = false;
        return;
      }
    }
  });
}

void Tray::traffic_display_changed() {
  if (!ctx_.state().traffic_display.load()) {
    // The lock has to end with this block, because update_icon takes mutex_ again.
    std::lock_guard lock(mutex_);
    view_.rates.clear();
  }
  update_icon();
}

void Tray::show_nodes(const proxy_status::NodeStatus& status) {
  auto rows = rows_of(status);
  {
    std::lock_guard lock(mutex_);
    // An unchanged list ends here and keeps the shared rows, so no model is built for it.
    if (rows == *view_.nodes) return;
    view_.nodes = std::make_shared<const std::vector<TrayNode>>(std::move(rows));
  }
  publish();
}

void Tray::show_rates(const std::optional<TrafficSample>& sample) {
  // The switches are read again for each sample, so one that arrives late blanks the rates instead
  // of bringing them back.
  const bool shown = sample && rates_wanted(ctx_.state());
  {
    std::lock_guard lock(mutex_);
    view_.rates = shown ? rate_title(sample->up, sample->down) : std::string();
  }
  publish();
}

void Tray::report_error(const std::string& text) { ctx_.events().emit("proxy-mode-error", nlohmann::json(text)); }

TrayModel Tray::model() const {
  std::lock_guard lock(mutex_);
  // In Advanced mode neither mode item is checked and the node list is disabled even with a ready
  // core.
  return TrayModel{
      .connected = view_.connected,
      .toggle_label = std::string(toggle_label(view_.connected)),
      .smart_checked = view_.mode == ProxyMode::Smart,
      .global_checked = view_.mode == ProxyMode::Global,
      .nodes_enabled = view_.core_ready && view_.mode != ProxyMode::Advanced,
      .speed_test_label = std::string(speed_test_label(view_.speed_test)),
      .nodes = view_.nodes,
      .rates = view_.rates,
  };
}

void Tray::publish() {
  // publish_mutex_ is taken first and mutex_ second, inside model(). A caller that still held
  // mutex_ would deadlock here.
  std::lock_guard publishing(publish_mutex_);
  TrayModel next = model();
  // published_ is empty before the first call, so the first model is sent whatever it holds.
  if (published_ && *published_ == next) return;
  published_ = next;
  ctx_.shell().render_tray(next);
}

}  // namespace quorvel::tray
