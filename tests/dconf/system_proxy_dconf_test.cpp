// The GNOME proxy settings in a real dconf database. Its ctest entry runs it
// inside `dbus-run-session` with a configuration home of its own, so the
// dconf service it starts never writes the user's database.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "platform/system_proxy_gsettings.h"
#include "session/proxy.h"
#include "support/scoped_env.h"
#include "util/subprocess.h"

namespace quorvel {
namespace {

using Keys = std::map<std::string, std::string>;  // "schema key" -> value as gsettings prints it

constexpr std::string_view kProxySchema = "org.gnome.system.proxy";

// Why this process may not write dconf, empty when it may.
std::string reason_to_skip() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr && config_home != nullptr &&
      std::filesystem::path(config_home) == QUORVEL_DCONF_CONFIG_HOME) {
    return {};
  }
  if (!subprocess::run("dbus-run-session", {"--version"})) return "dbus-run-session is not installed";
  return "needs the private D-Bus session that its ctest entry starts; run it through ctest";
}

// Every key of the proxy schema and its children, read back by gsettings.
Keys proxy_keys() {
  Keys keys;
  auto listed = subprocess::run("gsettings", {"list-recursively", std::string(kProxySchema)});
  EXPECT_TRUE(listed && listed->succeeded()) << (listed ? listed->err : listed.error().text);
  if (!listed) return keys;
  std::string_view rest = listed->out;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    const auto key_end = line.find(' ', line.find(' ') + 1);
    if (key_end != std::string_view::npos) keys[std::string(line.substr(0, key_end))] = line.substr(key_end + 1);
  }
  return keys;
}

TEST(GnomeProxyInDconf, SwitchingOffChangesOnlyTheMode) {
  if (const std::string reason = reason_to_skip(); !reason.empty()) GTEST_SKIP() << reason;
  const testing::ScopedEnv backend("GSETTINGS_BACKEND", "dconf");
  // The session is new, so its dconf service has not opened the database yet.
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(QUORVEL_DCONF_CONFIG_HOME) / "dconf", ignored);
  auto facility = make_gsettings_system_proxy();

  Keys expected = proxy_keys();
  ASSERT_EQ(expected.at("org.gnome.system.proxy mode"), "'none'");
  ASSERT_TRUE(proxy::enable_system_proxy(*facility, 4780, 4781).ok());
  expected["org.gnome.system.proxy mode"] = "'manual'";
  expected["org.gnome.system.proxy ignore-hosts"] =
      "['127.0.0.1', 'localhost', '192.168.0.0/16', '10.0.0.0/8', '*.local']";
  using KindPort = std::pair<std::string, std::string>;
  for (const auto& [kind, port] : {KindPort{"http", "4780"}, KindPort{"https", "4780"}, KindPort{"socks", "4781"}}) {
    expected["org.gnome.system.proxy." + kind + " host"] = "'127.0.0.1'";
    expected["org.gnome.system.proxy." + kind + " port"] = port;
  }
  EXPECT_EQ(proxy_keys(), expected);

  ASSERT_TRUE(proxy::disable_owned_system_proxy(*facility, 4780, 4781).ok());
  expected["org.gnome.system.proxy mode"] = "'none'";
  EXPECT_EQ(proxy_keys(), expected);
}

}  // namespace
}  // namespace quorvel
