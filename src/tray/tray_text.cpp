/*
 * Turns plain values into the tray's labels, badges and rate text, and reads samples from the
 * traffic stream. parse_traffic drops a line unless both rates are present and in range;
 * format_rate then picks a unit for each rate and rate_title stacks the two. The only thing kept
 * between calls is the JSON parser, one per thread.
 */
#include "tray/tray_text.h"

#include <variant>

#include <fmt/format.h>
#include <simdjson.h>

#include "util/text.h"

namespace quorvel::tray {
namespace {

constexpr double kKiB = 1024.0;
constexpr double kMiB = kKiB * 1024.0;
constexpr double kGiB = kMiB * 1024.0;
// Above this a double no longer counts bytes exactly; no link is that fast.
constexpr double kLargestRate = 9007199254740992.0;

// The parser types a number by how it is written: 1024 arrives as INT64 and 1024.0 as DOUBLE.
// UINT64 is used above the signed range, so such values convert but fail the limit below.
std::optional<double> rate_field(simdjson::dom::object& object, std::string_view key) {
  double value = 0;
  simdjson::dom::element field;
  if (object[key].get(field) != simdjson::SUCCESS) return std::nullopt;
  switch (field.type()) {
    case simdjson::dom::element_type::INT64: value = static_cast<double>(field.get_int64().value_unsafe()); break;
    case simdjson::dom::element_type::UINT64: value = static_cast<double>(field.get_uint64().value_unsafe()); break;
    case simdjson::dom::element_type::DOUBLE: value = field.get_double().value_unsafe(); break;
    default: return std::nullopt;
  }
  // The negated form also rejects NaN, for which both comparisons are false.
  if (!(value >= 0 && value <= kLargestRate)) return std::nullopt;
  return value;
}

}  // namespace

std::string_view toggle_label(bool connected) {
  return connected ? "断开连接（关闭系统代理）" : "连接（开启系统代理）";
}

std::string_view speed_test_label(SpeedTest state) {
  switch (state) {
    case SpeedTest::Running: return "⚡ 测速中…";
    case SpeedTest::Finished: return "✓ 测速完成";
    case SpeedTest::Failed: return "测速失败";
    case SpeedTest::Idle: break;
  }
  return "⚡ 延迟测速";
}

std::string latency_text(const proxy_status::Cell& cell) {
  if (const auto* delay = std::get_if<proxy_status::Delay>(&cell)) return std::to_string(delay->ms) + "ms";
  if (std::holds_alternative<proxy_status::Failed>(cell)) return "timeout";
  // Neither a delay nor a failure, so the row shows no latency.
  return {};
}

TrayBadge badge_for(const proxy_status::Cell& cell) {
  if (std::holds_alternative<proxy_status::Failed>(cell)) return TrayBadge::Grey;
  const auto* delay = std::get_if<proxy_status::Delay>(&cell);
  if (delay == nullptr) return TrayBadge::None;
  // The limits belong to the slower colour: 199 is green, 200 yellow and 500 red.
  if (delay->ms < 200) return TrayBadge::Green;
  if (delay->ms < 500) return TrayBadge::Yellow;
  return TrayBadge::Red;
}

std::string format_rate(double bytes_per_second) {
  // Catches NaN too, and fractions such as 0.7, which rounding would print as 1 B/s.
  if (!(bytes_per_second >= 1)) return "0 B/s";
  if (bytes_per_second < kKiB) return fmt::format("{:.0f} B/s", bytes_per_second);
  // For example, 1023 is still printed in bytes, while 2560 / 1024 gives "2.5 KB/s".
  if (bytes_per_second < kMiB) return fmt::format("{:.1f} KB/s", bytes_per_second / kKiB);
  if (bytes_per_second < kGiB) return fmt::format("{:.1f} MB/s", bytes_per_second / kMiB);
  return fmt::format("{:.1f} GB/s", bytes_per_second / kGiB);
}

std::string rate_title(double up, double down) {
  // Five is a minimum width: "0 B/s" fills it exactly, and "1.5 KB/s" runs past it uncut.
  return fmt::format("↑{:>5}\n↓{:>5}", format_rate(up), format_rate(down));
}

std::optional<TrafficSample> parse_traffic(std::string_view line) {
  // One parser per thread: the stream task is the only caller, but tests call from their own.
  thread_local simdjson::dom::parser parser;
  // simdjson reads a little past the end of its input, so the line is copied into a buffer with
  // the padding it needs.
  const simdjson::padded_string text(text::trim(line));
  simdjson::dom::object object;
  if (parser.parse(text).get(object) != simdjson::SUCCESS) return std::nullopt;
  const auto up = rate_field(object, "up");
  const auto down = rate_field(object, "down");
  if (!up || !down) return std::nullopt;
  return TrafficSample{*up, *down};
}

}  // namespace quorvel::tray
