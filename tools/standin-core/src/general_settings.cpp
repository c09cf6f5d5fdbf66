/*
 * Moves the general settings between three forms: the YAML configuration, the GeneralSettings
 * struct and JSON. Reading starts from the struct's defaults and a patch starts from a given base,
 * so an absent key leaves the earlier value alone. One table of member pointers drives the port
 * keys in the reader, the patcher and the JSON writer, while mode and log-level go through shared
 * text readers. The first bad value ends the work with an error, and since both functions fill
 * their own copy, the caller gets no half-applied result.
 */
#include "general_settings.h"

#include <algorithm>
#include <cctype>

#include "yaml_values.h"

namespace standin {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

struct PortKey {
  const char* name;
  uint16_t GeneralSettings::*field;
};

// A new row makes a port readable, patchable and reported at once, since all three loops walk this
// table.
constexpr PortKey kPortKeys[] = {
    {"port", &GeneralSettings::port},
    {"socks-port", &GeneralSettings::socks_port},
    {"mixed-port", &GeneralSettings::mixed_port},
    {"redir-port", &GeneralSettings::redir_port},
    {"tproxy-port", &GeneralSettings::tproxy_port},
};

Status read_mode(const std::string& text, GeneralSettings& out) {
  const auto mode = parse_mode(text);
  if (!mode) return Error{"invalid mode: " + text};
  out.mode = *mode;
  return success();
}

Status read_log_level(const std::string& text, GeneralSettings& out) {
  // parse_log_level compares exactly, so the text is lowered first and "WARNING" is accepted;
  // parse_mode lowers its own input.
  const auto level = parse_log_level(lower(text));
  if (!level) return Error{"invalid log-level: " + text};
  out.log_level = *level;
  return success();
}

}  // namespace

std::optional<Mode> parse_mode(std::string_view name) {
  const std::string wanted = lower(name);
  // Matching through mode_name keeps the spellings in one place: "Global" is lowered to "global"
  // and equals the name of Mode::Global. A mode missing from this list can't be parsed.
  for (const Mode mode : {Mode::Rule, Mode::Global, Mode::Direct}) {
    if (mode_name(mode) == wanted) return mode;
  }
  return std::nullopt;
}

std::string_view mode_name(Mode mode) {
  switch (mode) {
    case Mode::Rule:
      return "rule";
    case Mode::Global:
      return "global";
    case Mode::Direct:
      return "direct";
  }
  return "rule";
}

std::string GeneralSettings::listen_host() const {
  if (!allow_lan) return "127.0.0.1";
  // An empty address and "*" both mean all IPv4 interfaces. Other text is returned as written, so
  // an unusable address surfaces only when the listener is opened.
  return bind_address.empty() || bind_address == "*" ? "0.0.0.0" : bind_address;
}

Result<GeneralSettings> read_general_settings(const yaml::Node& root) {
  GeneralSettings settings;
  // A key with a null value counts as absent, so its default stays.
  const auto present = [&root](const char* key) -> const yaml::Node* {
    const yaml::Node* node = root.find(key);
    return node != nullptr && !node->is_null() ? node : nullptr;
  };

  for (const PortKey& key : kPortKeys) {
    if (const yaml::Node* node = present(key.name)) {
      const auto port = yaml::as_port(*node, key.name);
      if (!port.ok()) return port.error();
      // Member access binds tighter than .*, so this reads as settings.*(key.field).
      settings.*key.field = port.value();
    }
  }
  for (const auto& [key, field] :
       {std::pair{"allow-lan", &GeneralSettings::allow_lan}, std::pair{"ipv6", &GeneralSettings::ipv6}}) {
    if (const yaml::Node* node = present(key)) {
      const auto value = yaml::as_bool(*node, key);
      if (!value.ok()) return value.error();
      settings.*field = value.value();
    }
  }
  for (const auto& [key, field] : {std::pair{"bind-address", &GeneralSettings::bind_address},
                                   std::pair{"external-controller", &GeneralSettings::external_controller},
                                   std::pair{"secret", &GeneralSettings::secret}}) {
    if (const yaml::Node* node = present(key)) {
      const auto value = yaml::as_string(*node, key);
      if (!value.ok()) return value.error();
      settings.*field = value.value();
    }
  }
  for (const auto& [key, read] : {std::pair{"mode", &read_mode}, std::pair{"log-level", &read_log_level}}) {
    if (const yaml::Node* node = present(key)) {
      const auto value = yaml::as_string(*node, key);
      if (!value.ok()) return value.error();
      if (const Status status = read(value.value(), settings); !status.ok()) return status.error();
    }
  }
  return settings;
}

Result<GeneralSettings> apply_patch(GeneralSettings base, const nlohmann::json& patch) {
  const Error invalid{"Body invalid"};
  if (!patch.is_object()) return invalid;

  for (const PortKey& key : kPortKeys) {
    if (!patch.contains(key.name)) continue;
    const auto& value = patch[key.name];
    // The range is tested on the 64-bit value before narrowing: cast first, 65536 would become 0,
    // the port that closes a listener.
    if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 65535) return invalid;
    base.*key.field = static_cast<uint16_t>(value.get<int64_t>());
  }
  for (const auto& [key, field] :
       {std::pair{"allow-lan", &GeneralSettings::allow_lan}, std::pair{"ipv6", &GeneralSettings::ipv6}}) {
    if (!patch.contains(key)) continue;
    if (!patch[key].is_boolean()) return invalid;
    base.*field = patch[key].get<bool>();
  }
  // Of the string settings only this one can be patched; external-controller and secret in a body
  // are ignored.
  if (patch.contains("bind-address")) {
    if (!patch["bind-address"].is_string()) return invalid;
    base.bind_address = patch["bind-address"].get<std::string>();
  }
  for (const auto& [key, read] : {std::pair{"mode", &read_mode}, std::pair{"log-level", &read_log_level}}) {
    if (!patch.contains(key)) continue;
    // The reader writes into base, a by-value copy, so a failure here also discards the keys
    // already applied.
    if (!patch[key].is_string() || !read(patch[key].get<std::string>(), base).ok()) return invalid;
  }
  return base;
}

nlohmann::json to_json(const GeneralSettings& settings) {
  nlohmann::json out = nlohmann::json::object();
  for (const PortKey& key : kPortKeys) out[key.name] = settings.*key.field;
  out["allow-lan"] = settings.allow_lan;
  out["bind-address"] = settings.bind_address;
  out["mode"] = mode_name(settings.mode);
  out["log-level"] = log_level_name(settings.log_level);
  out["ipv6"] = settings.ipv6;
  // The fields from here on are constants that don't depend on the settings.
  out["authentication"] = nlohmann::json::array();
  out["lan-allowed-ips"] = {"0.0.0.0/0", "::/0"};
  out["interface-name"] = "";
  out["routing-mark"] = 0;
  out["unified-delay"] = false;
  out["tcp-concurrent"] = false;
  // A braced list whose elements are all pairs led by a string becomes an object, here {"enable":
  // false}; the two plain strings above become an array.
  out["tun"] = {{"enable", false}};
  return out;
}

}  // namespace standin
