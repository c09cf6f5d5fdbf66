#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "context/tray_model.h"
#include "proxy/selection_model.h"
#include "session/proxy_status.h"
#include "tray/traffic_stream.h"
#include "tray/tray_text.h"
#include "util/event_bus.h"

namespace quorvel {

class Context;

namespace tray {

struct TrayTiming {
  std::chrono::milliseconds node_refresh{60000};
  std::chrono::milliseconds speed_test_tick{400};
  std::chrono::milliseconds result_shown{2000};
  TrafficStream::Timing traffic;
};

// What the application does for the two items that are about its window and
// its life rather than the connection.
struct TrayActions {
  std::function<void()> show_window;
  std::function<void()> quit;
};

// The tray's rules: what it shows, kept in step with the connection, the
// mode, the core, the node list and the live rates, and what its clicks do.
// Each changed model goes to the shell, which only draws it. Slow work runs
// as tasks, never on the caller's thread.
class Tray {
 public:
  Tray(Context& ctx, TrayActions actions, TrayTiming timing);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Shows the first model (grey icon, the stored mode), follows the core's,
  // the connection's and the mode's events, and starts the node-list timer
  // and the rate stream.
  void create();
  // Stops following events and ends the rate stream; for the exit path.
  void shutdown();

  // A click on a menu item, by its identifier (tray_item); others are ignored.
  void on_item(std::string_view id);
  // A click on a node row: the check moves at once, then the node becomes the
  // home node; a refusal is reported as "proxy-mode-error" and the list
  // refreshed, so the check returns to the core's choice.
  void on_node(const std::string& name);
  // Tests every node's latency while the rows fill in; ignored while a test
  // runs or its result is shown.
  void on_speed_test();

  // The icon, the toggle's label and the node list's state follow the
  // connection; the rates go with a disconnect.
  void update_icon();
  // The mode checks and the node list's state follow `mode`; the node list
  // is refreshed.
  void update_mode(proxy_mode::ProxyMode mode);
  // Fetches the node list and its latencies in a task. Calls while one runs
  // are folded into one more pass after it.
  void refresh_nodes();
  // The rate display switch changed (the flag is already set).
  void traffic_display_changed();

 private:
  struct View {
    bool connected = false;
    bool core_ready = false;
    proxy_mode::ProxyMode mode = proxy_mode::ProxyMode::Smart;
    SpeedTest speed_test = SpeedTest::Idle;
    TrayNodes nodes = std::make_shared<const std::vector<TrayNode>>();
    std::string rates;
  };

  void toggle_proxy();
  void choose_mode(proxy_mode::ProxyMode mode);
  void run_speed_test();
  void finish_speed_test(SpeedTest result);
  void show_nodes(const proxy_status::NodeStatus& status);
  void show_rates(const std::optional<TrafficSample>& sample);
  void report_error(const std::string& text);
  // Sends the model to the shell when it differs from the last one sent.
  void publish();
  TrayModel model() const;

  Context& ctx_;
  const TrayActions actions_;
  const TrayTiming timing_;
  TrafficStream traffic_;
  std::vector<EventBus::Id> listeners_;
  // Guards view_ and the refresh flags; never held while calling out.
  mutable std::mutex mutex_;
  View view_;
  bool refreshing_ = false;
  bool refresh_again_ = false;
  // Held while a model is compared and sent, so models reach the shell in order.
  std::mutex publish_mutex_;
  std::optional<TrayModel> published_;
};

}  // namespace tray
}  // namespace quorvel
