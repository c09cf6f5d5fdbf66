#pragma once

// The tray's texts and colours, computed from plain values.

#include <optional>
#include <string>
#include <string_view>

#include "context/tray_model.h"
#include "session/proxy_status.h"

namespace quorvel::tray {

// "连接（开启系统代理）" while off, "断开连接（关闭系统代理）" while on.
std::string_view toggle_label(bool connected);

enum class SpeedTest { Idle, Running, Finished, Failed };
// "⚡ 延迟测速", "⚡ 测速中…", "✓ 测速完成", "测速失败".
std::string_view speed_test_label(SpeedTest state);

// A node's latency: "{ms}ms", "timeout" for a failed test, empty when unmeasured.
std::string latency_text(const proxy_status::Cell& cell);
// Green below 200 ms, yellow below 500 ms, red above; grey for a failed test.
TrayBadge badge_for(const proxy_status::Cell& cell);

// A rate in bytes per second with binary units: "0 B/s", "512 B/s",
// "1.5 KB/s", "2.0 MB/s", "1.0 GB/s".
std::string format_rate(double bytes_per_second);
// "↑" and the upload rate right-aligned in five places, a line feed, then
// "↓" and the download rate the same way.
std::string rate_title(double up, double down);

struct TrafficSample {
  double up = 0;
  double down = 0;
  bool operator==(const TrafficSample&) const = default;
};

// One line of the core's /traffic stream: a JSON object with numbers under
// "up" and "down". Anything else, and rates no link could carry (negative,
// beyond 2^53 bytes per second), give nothing.
std::optional<TrafficSample> parse_traffic(std::string_view line);

}  // namespace quorvel::tray
