/*
 * Converts bypass lists between comma-separated text and single entries, and picks the facility
 * that handles the proxy. A named choice wins over detection, and an unknown name is an error
 * rather than a fallback.
 */
#include "platform/system_proxy.h"

#include "platform/system_proxy_gsettings.h"
#include "platform/system_proxy_networksetup.h"
#include "platform/system_proxy_none.h"

namespace quorvel {

// Empty entries are kept, so "a,,b" gives "a", "" and "b", and join_bypass turns the result back
// into the same text. Without the early return, an empty list would give one empty entry.
std::vector<std::string> split_bypass(std::string_view bypass) {
  std::vector<std::string> entries;
  if (bypass.empty()) return entries;
  for (;;) {
    const auto comma = bypass.find(',');
    entries.emplace_back(bypass.substr(0, comma));
    if (comma == std::string_view::npos) return entries;
    bypass.remove_prefix(comma + 1);
  }
}

std::string join_bypass(const std::vector<std::string>& entries) {
  std::string bypass;
  for (std::size_t i = 0; i < entries.size(); ++i) bypass += (i == 0 ? "" : ",") + entries[i];
  return bypass;
}

Result<std::unique_ptr<SystemProxy>> make_platform_system_proxy(std::string_view choice) {
  if (choice == "networksetup") return make_networksetup_system_proxy();
  if (choice == "gsettings") return make_gsettings_system_proxy();
  if (choice == "none") return make_no_system_proxy();
  if (!choice.empty()) {
    return make_error("QUORVEL_SYSTEM_PROXY: unknown facility \"" + std::string(choice) +
                      "\" (expected networksetup, gsettings or none)");
  }
#ifdef __APPLE__
  return make_networksetup_system_proxy();
#else
  if (gsettings_has_proxy_schema()) return make_gsettings_system_proxy();
  return make_no_system_proxy();
#endif
}

}  // namespace quorvel
