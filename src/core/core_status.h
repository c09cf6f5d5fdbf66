#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel {

// A port owner that prevented the core from starting.
struct PortConflict {
  std::string service;
  std::string address;
  std::string protocol;
  std::uint32_t pid = 0;
  std::string process_name;
};

// The core's reported state, shown by the front end and the tray.
struct CoreStatus {
  bool ready = false;
  bool starting = false;
  std::optional<std::string> error;
  std::vector<PortConflict> conflicts;
  std::uint64_t error_id = 0;
};

// Declared key order with ordered_json; inside an ad hoc (sorted) object use nlohmann::json.
template <class Json = nlohmann::ordered_json>
Json to_json(const PortConflict& conflict) {
  Json out;
  out["service"] = conflict.service;
  out["address"] = conflict.address;
  out["protocol"] = conflict.protocol;
  out["pid"] = conflict.pid;
  out["processName"] = conflict.process_name;
  return out;
}

template <class Json = nlohmann::ordered_json>
Json to_json(const CoreStatus& status) {
  Json out;
  out["ready"] = status.ready;
  out["starting"] = status.starting;
  out["error"] = status.error ? Json(*status.error) : Json(nullptr);
  out["conflicts"] = Json::array();
  for (const auto& conflict : status.conflicts) out["conflicts"].push_back(to_json<Json>(conflict));
  out["errorId"] = status.error_id;
  return out;
}

}  // namespace quorvel
