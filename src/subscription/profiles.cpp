/*
 * Serves the profile commands: refreshing the subscription, listing and switching configuration
 * files, and keeping a separate list of URLs. A switch checks the name and then goes through
 * load_locked, which stops at the first step that fails. switch_profile holds the connection lock
 * across that sequence, while update_subscription leaves the locking to update_with_request.
 */
#include "subscription/profiles.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/application.h"
#include "app/settings.h"
#include "core/controller_client.h"
#include "proxy/proxy_mode.h"
#include "subscription/subscription.h"
#include "subscription/subscription_update.h"
#include "util/files.h"
#include "util/utf8.h"

namespace quorvel::profiles {
namespace {

using nlohmann::json;
using subscription_update::UpdateTrigger;

// Both keys carry the same flag: a run skipped because the cache is fresh gives false for each and
// is not an error. Without force the trigger is Manual, which allows that skip.
Result<json> update_subscription(Application& app, const std::optional<std::string>& url, bool force) {
  auto updated = subscription_update::update_with_request(app, url, force ? UpdateTrigger::Forced : UpdateTrigger::Manual);
  if (!updated) return updated.error();
  return json{{"needUpdate", *updated}, {"updated", *updated}};
}

// The match is case-sensitive, so "home.yml" is listed and "home.YML" is not.
bool is_profile_name(const std::string& name) {
  return name.ends_with(".yaml") || name.ends_with(".yml");
}

// A directory that cannot be opened gives an empty list, and an error part way keeps the entries
// found so far, since the error_code overloads do not throw.
json list_profiles(Application& app) {
  json profiles = json::array();
  std::error_code error;
  for (std::filesystem::directory_iterator entries(app.state().clash_configs_dir(), error), end;
       !error && entries != end; entries.increment(error)) {
    const std::string name = utf8::lossy(entries->path().filename().native());
    if (!is_profile_name(name)) continue;
    profiles.push_back(json{{"name", name}, {"path", utf8::lossy(entries->path().native())}});
  }
  return json{{"currentProfile", utf8::lossy(app.state().config_path.native())}, {"profiles", profiles}};
}

// Only a plain file name inside the configuration directory: a name from the
// page must not reach any other file.
Status switch_profile(Application& app, const std::string& name) {
  std::lock_guard connection(app.state().core.connection_lock);
  const auto path = app.state().clash_configs_dir() / name;
  // Joining an absolute name would discard the directory and "../x.yaml" would climb out of it;
  // both contain a slash. "." and ".." are the slashless names that also lead elsewhere, and an
  // empty name would mean the directory itself.
  const bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  if (!plain || !std::filesystem::exists(path)) return make_error("profile not found: " + name);
  return load_locked(app, utf8::lossy(path.native()));
}

// An early list of extra subscriptions; nothing reads it yet.
Result<json> add_subscription(Application& app, const std::string& url) {
  const AppState& state = app.state();
  if (Status made = files::create_dirs(state.configs_dir()); !made) return made.error();
  const auto path = state.configs_dir() / "subscriptions.json";
  json list = json{{"subscriptions", json::array()}};
  if (auto text = files::read_file(path)) {
    auto stored = json::parse(*text, nullptr, false);
    if (!stored.is_discarded()) list = std::move(stored);
  }
  // Never replace a list we cannot read as one: it would lose the user's entries.
  if (!list.is_object()) return make_error("subscriptions.json does not hold a subscription list");
  // An object without the key gets an empty array and keeps its other entries.
  if (!list.contains("subscriptions")) list["subscriptions"] = json::array();
  if (!list["subscriptions"].is_array()) return make_error("subscriptions.json does not hold a subscription list");
  // Duplicates are not looked for: adding the same URL twice stores two entries.
  list["subscriptions"].push_back(json{{"fileName", url}, {"url", url}});
  if (Status written = files::write_atomic(path, list.dump(2)); !written) return written.error();
  return json{{"ok", true}, {"stub", true}};
}

}  // namespace

// The caller holds the connection lock. The DNS defaults must be in the file before the core reads
// it, and the path becomes currentProfile only once the core has accepted it, so a refused file
// does not replace the stored choice.
Status load_locked(Application& app, const std::string& path) {
  if (auto dns = subscription::ensure_cached_dns(path); !dns) return dns.error();
  if (Status loaded = clash_put(app, "/configs?force=true", json{{"path", path}}); !loaded) return loaded;
  if (Status stored = store_setting(app.state(), "currentProfile", path); !stored) return stored;
  // Comes after the reload, which would otherwise apply the file's own mode over the restored one.
  if (auto restored = proxy_mode::restore_mode(app); !restored) return restored.error();
  return {};
}

void register_profile_commands(Application& app) {
  CommandTable& table = app.commands();
  table.add(
      "update_subscription",
      [&app](const std::optional<std::string>& url, bool force) { return update_subscription(app, url, force); },
      arg::optional_string("url"), arg::boolean("force"));
  table.add("list_profiles", [&app] { return Result<json>(list_profiles(app)); });
  table.add("switch_profile", [&app](const std::string& name) { return switch_profile(app, name); },
            arg::string("name"));
  table.add("add_subscription", [&app](const std::string& url) { return add_subscription(app, url); },
            arg::string("url"));
  table.add("delete_subscription", [](const std::string& name) {
    return Result<json>(json{{"name", name}, {"ok", true}, {"stub", true}});
  }, arg::string("name"));
}

}  // namespace quorvel::profiles
