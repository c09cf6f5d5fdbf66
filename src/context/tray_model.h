#pragma once

// What the tray shows. The back end decides every state and text; a shell
// only draws the model it is given and reports clicks back by identifier.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Identifiers of the menu items, reported back when one is clicked.
namespace tray_item {
inline constexpr std::string_view kShow = "show";
inline constexpr std::string_view kToggleProxy = "toggle_proxy";
inline constexpr std::string_view kProxyModes = "proxy_modes";
inline constexpr std::string_view kModeSmart = "mode_rule";
inline constexpr std::string_view kModeGlobal = "mode_global";
inline constexpr std::string_view kModeAdvanced = "mode_advanced";
inline constexpr std::string_view kNodes = "nodes";
inline constexpr std::string_view kQuit = "quit";
}  // namespace tray_item

// Labels that never change.
namespace tray_label {
inline constexpr std::string_view kTooltip = "Quorvel";
inline constexpr std::string_view kShow = "显示主界面";
inline constexpr std::string_view kProxyModes = "模式";
inline constexpr std::string_view kModeSmart = "智能模式";
inline constexpr std::string_view kModeGlobal = "全局模式";
inline constexpr std::string_view kModeAdvanced = "高级模式";
inline constexpr std::string_view kNodes = "节点";
inline constexpr std::string_view kSpeedTestItem = "延迟测速";
inline constexpr std::string_view kQuit = "退出";
}  // namespace tray_label

// Files under the resource directory's "icons/tray/".
inline constexpr std::string_view kTrayIconOff = "tray-icon-gray.png";
inline constexpr std::string_view kTrayIconOn = "tray-icon-blue.png";

// The colour band of a node's latency badge.
enum class TrayBadge { None, Green, Yellow, Red, Grey };

struct TrayNode {
  std::string name;
  bool checked = false;
  std::string latency;  // "123ms", "timeout" or empty
  TrayBadge badge = TrayBadge::None;
  bool operator==(const TrayNode&) const = default;
};

// Never changed once published: copying a model is cheap, and a renderer
// can tell an unchanged list by its address before comparing rows.
using TrayNodes = std::shared_ptr<const std::vector<TrayNode>>;

struct TrayModel {
  bool connected = false;  // the blue icon when true, the grey one otherwise
  std::string toggle_label;
  bool smart_checked = false;
  bool global_checked = false;
  bool nodes_enabled = true;
  std::string speed_test_label;
  TrayNodes nodes = std::make_shared<const std::vector<TrayNode>>();
  // Two lines, upload above download; empty when no rates are shown.
  std::string rates;

  bool operator==(const TrayModel& other) const {
    return connected == other.connected && toggle_label == other.toggle_label &&
           smart_checked == other.smart_checked && global_checked == other.global_checked &&
           nodes_enabled == other.nodes_enabled && speed_test_label == other.speed_test_label &&
           rates == other.rates && (nodes == other.nodes || *nodes == *other.nodes);
  }
};

}  // namespace quorvel
