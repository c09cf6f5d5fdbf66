/*
 * Handles the page's commands for configuration files and subscriptions. Switching a profile and
 * reloading a configuration both end in load_locked, which prepares the file, makes the core load
 * it, records it in the settings and re-applies the mode. Its caller holds connection_lock, and
 * restore_mode takes selection_lock inside that, so the order of the two locks is connection
 * first, selection second. Listing profiles takes neither lock here.
 */
#include "session/profiles.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "context/app_state.h"
#include "context/context.h"
#include "context/settings.h"
#include "session/clash.h"
#include "session/proxy_mode.h"
#include "session/subscription_update.h"
#include "subscription/subscription.h"
#include "util/files.h"
#include "util/utf8.h"

namespace quorvel::profiles {
namespace {

using nlohmann::json;
using subscription_update::UpdateTrigger;

Result<json> update_subscription(Context& ctx, const std::optional<std::string>& url, bool force) {
  auto updated = subscription_update::update_with_request(ctx, url, force ? UpdateTrigger::Forced : UpdateTrigger::Manual);
  if (!updated) return updated.error();
  // Both keys carry the same value: whether this call brought in an update.
  return json{{"needUpdate", *updated}, {"updated", *updated}};
}

bool is_profile_name(const std::string& name) {
  // The test is case-sensitive, so "a.yaml" is listed and "a.YAML" is not.
  return name.ends_with(".yaml") || name.ends_with(".yml");
}

json list_profiles(Context& ctx) {
  json profiles = json::array();
  std::error_code error;
  // The error_code forms do not throw: a missing directory gives an empty list, and a failure
  // midway ends the loop with the profiles found so far.
  for (std::filesystem::directory_iterator entries(ctx.state().clash_configs_dir(), error), end;
       !error && entries != end; entries.increment(error)) {
    const std::string name = utf8::lossy(entries->path().filename().native());
    if (!is_profile_name(name)) continue;
    profiles.push_back(json{{"name", name}, {"path", utf8::lossy(entries->path().native())}});
  }
  return json{{"currentProfile", utf8::lossy(ctx.state().config_path.native())}, {"profiles", profiles}};
}

// Only a plain file name inside the configuration directory: a name from the
// page must not reach any other file.
Status switch_profile(Context& ctx, const std::string& name) {
  std::lock_guard connection(ctx.state().core.connection_lock);
  const auto path = ctx.state().clash_configs_dir() / name;
  // An empty name or "." would resolve to the directory itself and ".." to its parent, and all of
  // these exist, so the existence test alone would let them through.
  const bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  std::error_code unknown;
  if (!plain || !std::filesystem::exists(path, unknown)) return make_error("profile not found: " + name);
  return load_locked(ctx, utf8::lossy(path.native()));
}

// An early list of extra subscriptions; nothing reads it yet.
Result<json> add_subscription(Context& ctx, const std::string& url) {
  const AppState& state = ctx.state();
  if (Status made = files::create_dirs(state.configs_dir()); !made) return made.error();
  const auto path = state.configs_dir() / "subscriptions.json";
  json list = json{{"subscriptions", json::array()}};
  if (auto text = files::read_file(path)) {
    auto stored = json::parse(*text, nullptr, false);
    if (!stored.is_discarded()) list = std::move(stored);
  }
  // Never replace a list we cannot read as one: it would lose the user's entries.
  if (!list.is_object()) return make_error("subscriptions.json does not hold a subscription list");
  // The object test has to come first: operator[] with a string key throws on an array or a plain
  // value. Other keys of the object are kept.
  if (!list.contains("subscriptions")) list["subscriptions"] = json::array();
  if (!list["subscriptions"].is_array()) return make_error("subscriptions.json does not hold a subscription list");
  list["subscriptions"].push_back(json{{"fileName", url}, {"url", url}});
  if (Status written = files::write_atomic(path, list.dump(2)); !written) return written.error();
  return json{{"ok", true}, {"stub", true}};
}

}  // namespace

Status load_locked(Context& ctx, const std::string& path) {
  // Must precede the reload, since the core has to find the DNS defaults in the file when it reads
  // it.
  if (auto dns = subscription::ensure_cached_dns(path); !dns) return dns.error();
  if (Status loaded = clash::reload_configuration(ctx, path); !loaded) return loaded;
  // Must precede restore_mode, which finds its groups through "currentProfile"; stored later, the
  // mode would be worked out from the previous profile's groups.
  if (Status stored = ctx.settings().store("currentProfile", path); !stored) return stored;
  if (auto restored = proxy_mode::restore_mode(ctx); !restored) return restored.error();
  return {};
}

void register_profile_commands(Context& ctx) {
  CommandTable& table = ctx.commands();
  table.add(
      "update_subscription",
      [&ctx](const std::optional<std::string>& url, bool force) { return update_subscription(ctx, url, force); },
      arg::optional_string("url"), arg::boolean("force"));
  table.add("list_profiles", [&ctx] { return Result<json>(list_profiles(ctx)); });
  table.add("switch_profile", [&ctx](const std::string& name) { return switch_profile(ctx, name); },
            arg::string("name"));
  table.add("add_subscription", [&ctx](const std::string& url) { return add_subscription(ctx, url); },
            arg::string("url"));
  table.add("delete_subscription", [](const std::string& name) {
    return Result<json>(json{{"name", name}, {"ok", true}, {"stub", true}});
  }, arg::string("name"));
}

}  // namespace quorvel::profiles
