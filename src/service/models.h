#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quorvel {

// The records the service sends. Each reads itself from the service's JSON
// (keys not listed are ignored) and writes itself for the front end with its
// keys in declared order.

struct Announcement {
  std::string date;
  std::string markdown;

  static Result<Announcement> from_json(const nlohmann::ordered_json& value);
  nlohmann::ordered_json to_json() const;
};

struct OnlineEntry {
  std::string text;
  std::string color;

  static Result<OnlineEntry> from_json(const nlohmann::ordered_json& value);
  nlohmann::ordered_json to_json() const;
};

struct PcAlert {
  bool show = false;
  std::optional<std::string> title;
  std::optional<std::string> content;

  static Result<PcAlert> from_json(const nlohmann::ordered_json& value);
  nlohmann::ordered_json to_json() const;
};

struct PcUpdate {
  bool update = false;
  std::optional<std::string> desc;
  std::optional<std::string> pc;
  std::optional<std::string> mac;
  std::optional<std::string> mac_intel;
  std::optional<std::string> download;

  static Result<PcUpdate> from_json(const nlohmann::ordered_json& value);
  nlohmann::ordered_json to_json() const;
};

struct Traffic {
  double total = 0;
  double used = 0;

  static Result<Traffic> from_json(const nlohmann::ordered_json& value);
  nlohmann::ordered_json to_json() const;
};

struct UserInfo {
  std::string username;
  std::string true_name;
  Traffic traffic;
  std::string last_checkin;
  std::string reg_date;
  std::string balance;
  std::int32_t class_level = 0;  // "class"
  std::string class_expire;
  nlohmann::ordered_json node_speedlimit;  // the service's own meaning, passed through
  nlohmann::ordered_json node_connector;
  std::string pc_sub;
  std::vector<std::string> android_sub;
  std::string default_proxy;

  static Result<UserInfo> from_json(const nlohmann::ordered_json& value);
  nlohmann::ordered_json to_json() const;
};

struct BootstrapDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static Result<BootstrapDimensions> from_json(const nlohmann::ordered_json& value);
  nlohmann::ordered_json to_json() const;
};

struct LoginPageConfig {
  std::string bg_img;
  std::string bg_desc;

  static Result<LoginPageConfig> from_json(const nlohmann::ordered_json& value);
  nlohmann::ordered_json to_json() const;
};

struct NavLink {
  std::string desc;
  std::string color;
  std::string link;

  static Result<NavLink> from_json(const nlohmann::ordered_json& value);
  nlohmann::ordered_json to_json() const;
};

using TextPairs = std::vector<std::pair<std::string, std::string>>;

struct BootstrapConfig {
  std::optional<BootstrapDimensions> bootstrap;
  std::optional<LoginPageConfig> login;
  std::optional<std::vector<NavLink>> nav;
  std::optional<TextPairs> level_desc;  // in the service's order

  static Result<BootstrapConfig> from_json(const nlohmann::ordered_json& value);
  nlohmann::ordered_json to_json() const;
};

using Announcements = std::vector<Announcement>;
// Keyed by node name, in the service's order.
using OnlineEntries = std::vector<std::pair<std::string, OnlineEntry>>;

namespace models {

Result<Announcements> read_announcements(const nlohmann::ordered_json& value);
Result<OnlineEntries> read_online_entries(const nlohmann::ordered_json& value);
nlohmann::ordered_json to_json(const Announcements& list);
nlohmann::ordered_json to_json(const OnlineEntries& entries);

// Parsed JSON text. JSON itself lets an object repeat a key, the record
// reader does not, so the first repeated key is kept for it.
struct JsonDocument {
  nlohmann::ordered_json value;
  std::optional<std::string> repeated_key;
};

// The error is the parser's message.
Result<JsonDocument> parse_document(std::string_view text);

// The envelope {"code", "info", "data"} around every encoded answer.
struct EnvelopeFields {
  std::uint32_t code = 0;
  std::string info;
  const nlohmann::ordered_json* data = nullptr;  // null when absent or JSON null
};

// Checks the envelope's own keys; reading "data" is up to the endpoint.
Result<EnvelopeFields> read_envelope_fields(const JsonDocument& document);

}  // namespace models
}  // namespace quorvel
