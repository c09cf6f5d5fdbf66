/*
 * Replaces the active configuration with a downloaded subscription and has the core take it, all
 * under the connection lock that update_with_request holds. The download lands in a candidate
 * file, the core program tests it, and only then is it renamed into place. Snapshots of the
 * configuration and the settings, with the core's groups and mode from before, provide the way
 * back when activation fails. If the account offers no subscription, or the candidate cannot be
 * obtained or is rejected, a direct-only configuration is installed instead. If the way back fails
 * as well, the system proxy is released and the core stopped.
 */
#include "session/subscription_update.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "context/app_state.h"
#include "context/context.h"
#include "context/settings.h"
#include "core/controller_client.h"
#include "core/core_diagnostics.h"
#include "service/auth_state.h"
#include "session/clash.h"
#include "session/connection.h"
#include "session/proxy_mode.h"
#include "session/subscription_access.h"
#include "subscription/subscription.h"
#include "util/files.h"
#include "util/memory.h"
#include "util/subprocess.h"
#include "util/text.h"
#include "util/utf8.h"

namespace quorvel::subscription_update {
namespace {

using nlohmann::json;

// The timeout message in validate spells out 30 seconds, so the two have to change together.
constexpr auto kValidationTimeout = std::chrono::seconds(30);
constexpr const char* kDirectSentence = " Using an empty configuration; all traffic is direct.";

// A path's native bytes need not be UTF-8, while nlohmann's dump throws by default on strings that
// are not, so paths pass through here before they are stored as JSON.
std::string path_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

// What the core looked like before the swap; empty when it was not running.
struct CoreBefore {
  bool was_running = false;
  json proxies;
  std::string mode;
};

// Has to run before the swap, while the core still holds the old choices. If the core runs but
// cannot be read, the update ends with no file touched, since a rollback would have nothing to
// return to.
Result<CoreBefore> capture_core(Context& ctx) {
  CoreBefore before;
  before.was_running = clash::is_running(ctx.state().core);
  if (!before.was_running) return before;
  auto proxies = clash_get(clash::controller_target(ctx), "/proxies");
  if (!proxies) return proxies.error();
  before.proxies = std::move(proxies).value();
  auto mode = proxy_mode::core_mode(ctx);
  if (!mode) return mode.error();
  before.mode = std::move(mode).value();
  return before;
}

// Which file gets loaded depends on "currentProfile", so the settings must already be right:
// activate_forward stores the new path first, and the rollback restores the settings file first.
Status reload_core(Context& ctx) {
  return clash::reload_configuration(ctx, path_text(proxy_mode::configuration_in_use(ctx)));
}

// In advanced mode the group choices live only in the core; they survive a
// reload through the snapshot taken before it.
Status restore_selectors(Context& ctx, const json& previous_proxies) {
  auto current = clash_get(clash::controller_target(ctx), "/proxies");
  if (!current) return current.error();
  // value() throws on anything but an object, so a null snapshot is turned into an empty set of
  // groups.
  const json previous = previous_proxies.is_object() ? previous_proxies.value("proxies", json::object()) : json::object();
  // Groups whose old node is no longer on offer are not in this list; they keep what the core gave
  // them instead of failing the update.
  for (const auto& [group, node] : retained_selectors(previous, *current)) {
    if (Status selected = proxy_mode::select(ctx, group, node); !selected) return selected;
  }
  return {};
}

// `before` is a reference, so the CoreBefore must outlive this object; update_locked passes a
// local that lasts for the whole call. `start_if_stopped` is false for scheduled updates, which
// leave a stopped core stopped.
struct Activation {
  const CoreBefore& before;
  bool start_if_stopped;
};

Status activate_forward(Context& ctx, const Activation& activation) {
  if (Status stored = ctx.settings().store("currentProfile", path_text(ctx.state().config_path)); !stored) {
    return stored;
  }
  if (!activation.before.was_running) {
    return activation.start_if_stopped ? clash::start_locked(ctx) : Status{};
  }
  if (Status reloaded = reload_core(ctx); !reloaded) return reloaded;
  // The mode goes first and the saved group choices after it, so in advanced mode the snapshot has
  // the last word.
  if (auto restored = proxy_mode::restore_mode(ctx); !restored) return restored.error();
  if (proxy_mode::persisted_mode(ctx) == proxy_mode::ProxyMode::Advanced) {
    return restore_selectors(ctx, activation.before.proxies);
  }
  return {};
}

// The restored files are back in place; bring the core back to them.
Status activate_rollback(Context& ctx, const Activation& activation) {
  if (!activation.before.was_running) {
    // The forward step started it.
    return activation.start_if_stopped ? clash::stop_locked(ctx) : Status{};
  }
  if (Status reloaded = reload_core(ctx); !reloaded) return reloaded;
  // The mode and groups come from the snapshot, not from the settings as in restore_mode. The
  // groups are put back in every mode here, whereas the forward step does so only in advanced
  // mode.
  if (Status mode = patch_clash_mode(clash::controller_target(ctx), activation.before.mode); !mode) return mode;
  return restore_selectors(ctx, activation.before.proxies);
}

// `rollback_failed` makes update_locked release the proxy and stop the core. False means that the
// earlier state was put back or that nothing had been changed yet.
struct SwapFailure {
  std::string text;
  bool rollback_failed = false;
};

std::optional<SwapFailure> replace_and_apply(Context& ctx, const std::filesystem::path& candidate,
                                             const Activation& activation) {
  AppState& state = ctx.state();
  // Both snapshots precede the rename, so any failure up to and including the rename can return
  // without a rollback.
  auto config = FileSnapshot::capture(state.config_path);
  if (!config) return SwapFailure{config.error().text};
  auto settings = FileSnapshot::capture(state.configs_json_path());
  if (!settings) return SwapFailure{settings.error().text};
  // On POSIX, rename replaces the target in one step: whoever opens the file gets the old contents
  // or the new, not a part of either.
  if (std::rename(candidate.c_str(), state.config_path.c_str()) != 0) {
    return SwapFailure{"replace subscription: " + files::os_error_text(errno)};
  }
  Status activated = activate_forward(ctx, activation);
  if (activated) {
    // Counts as part of the change: when it cannot be written, even a configuration the core has
    // accepted is rolled back.
    if (auto recorded = ctx.settings().record_subscription_update(); !recorded) {
      activated = recorded.error();
    }
  }
  if (activated) return std::nullopt;

  const std::string& failure = activated.error().text;
  std::vector<std::string> rollback_errors;
  // The settings are tried even when the configuration could not be restored. The core is brought
  // back only if both succeeded, because it would otherwise load a mix of old and new state.
  for (const FileSnapshot* snapshot : {&*config, &*settings}) {
    if (Status restored = snapshot->restore(); !restored) rollback_errors.push_back(restored.error().text);
  }
  if (rollback_errors.empty()) {
    if (Status back = activate_rollback(ctx, activation); !back) rollback_errors.push_back(back.error().text);
  }
  if (rollback_errors.empty()) return SwapFailure{"subscription update failed; previous configuration restored: " + failure};
  return SwapFailure{"subscription update failed: " + failure + "; rollback failed: " + text::join(rollback_errors, "; "),
                     true};
}

// The URL to download, or the reason the account has none.
struct Source {
  std::string url;
  std::optional<std::string> unavailable;
};

// A URL that is not blank is taken without asking the account. Otherwise the account is queried
// afresh and the answer also replaces the stored user. A failed query counts as unavailable, so
// the caller then switches to the direct configuration.
Source choose_source(Context& ctx, const std::optional<std::string>& url) {
  if (url && !text::trim(*url).empty()) return Source{*url, std::nullopt};
  auto user = ctx.auth().api().userinfo();
  if (!user) return Source{{}, err_to_string(user.error())};
  ctx.auth().user.set(*user);
  if (auto reason = subscription::unavailable_reason(*user)) return Source{{}, std::move(reason)};
  return Source{user->pc_sub, std::nullopt};
}

Status check_url(const std::string& url) {
  const auto scheme = http::url_scheme(url);
  if (!scheme) return make_error("invalid subscription URL");
  if (*scheme != "http" && *scheme != "https") return make_error("subscription URL must use HTTP or HTTPS");
  return {};
}

// Gives an error even when the switch worked, because the update itself did not happen. The reason
// "no plan" becomes "no plan Using an empty configuration; all traffic is direct."; if the switch
// fails, its own error replaces the reason.
Error direct_instead(Context& ctx, const std::string& reason) {
  if (Status switched = use_direct_locked(ctx, reason); !switched) return switched.error();
  return make_error(reason + kDirectSentence);
}

// A failed update whose rollback failed too leaves the core in a state
// nobody can vouch for: release the system proxy and stop it.
std::string abandon_core(Context& ctx, std::string failure) {
  auto [disconnected, stopped] = connection::disconnect_and_stop_locked(ctx);
  if (!disconnected) failure += "; disconnect failed: " + disconnected.error().text;
  if (!stopped) failure += "; stop core failed: " + stopped.error().text;
  // Reported after both steps, so the text also carries what went wrong in them.
  clash::report_error(ctx, failure);
  return failure;
}

// True means the new configuration is in place, false that there was nothing to do: the program is
// exiting, a scheduled run found nobody signed in, or a manual one found a fresh file.
Result<bool> update_locked(Context& ctx, const std::optional<std::string>& url, UpdateTrigger trigger) {
  AppState& state = ctx.state();
  if (state.core.exiting.load()) return false;
  if (!ctx.auth().logged_in.get()) {
    if (trigger == UpdateTrigger::Scheduled) return false;
    return make_error("please sign in before updating the subscription");
  }
  // Other triggers download whatever the age of the file. Freshness alone does not suffice:
  // without the second test, a direct-only file written moments ago could hold off the next
  // attempt.
  if (trigger == UpdateTrigger::Manual &&
      subscription::SubscriptionManager::is_stale(state.config_path, state.system_proxy_enabled.get()) ==
          subscription::Freshness::Fresh &&
      subscription::has_cached_subscription(state.config_path)) {
    return false;
  }
  // Comes after the early returns, so an update that is skipped does not use up the reservation.
  if (Status reserved = subscription::reserve_download(state.subscription_download_instant); !reserved) {
    return reserved.error();
  }
  const Source source = choose_source(ctx, url);
  if (source.unavailable) return direct_instead(ctx, *source.unavailable);
  // A malformed URL is only reported; unlike the failures around it, it leaves the present
  // configuration in use.
  if (Status valid = check_url(source.url); !valid) return valid.error();

  const auto candidate = subscription::with_extension(state.config_path, "update.yaml");
  // May run on every path: after a successful swap the rename has already moved the file away, and
  // the failure to remove it is ignored.
  const auto remove_candidate = [&] { std::remove(candidate.c_str()); };
  // Collects the failures of setup, download and validation in one Status, so that removing the
  // candidate and going direct are handled in one place.
  Status obtained = [&]() -> Status {
    auto manager = subscription::SubscriptionManager::create();
    if (!manager) return manager.error();
    auto downloaded = manager->download_to(source.url, candidate, state.controller_secret.get());
    if (!downloaded) {
      return make_error(subscription::download_failure_text(downloaded.error(), subscription::ErrorForm::User));
    }
    return validate(ctx, candidate);
  }();
  if (!obtained) {
    remove_candidate();
    return direct_instead(ctx, obtained.error().text);
  }

  std::optional<SwapFailure> failed;
  // Looked at again because the download and the validation, which alone may take 30 seconds,
  // leave time for an exit to begin. The test after capture_core covers its requests to the
  // controller and is the last one before files change.
  if (state.core.exiting.load()) {
    failed = SwapFailure{"application is shutting down"};
  } else if (auto before = capture_core(ctx); !before) {
    failed = SwapFailure{before.error().text};
  } else if (state.core.exiting.load()) {
    failed = SwapFailure{"application is shutting down"};
  } else {
    failed = replace_and_apply(ctx, candidate, {*before, trigger != UpdateTrigger::Scheduled});
  }
  remove_candidate();
  if (!failed) {
    // Removes the reason that an earlier switch to the direct configuration left here.
    state.subscription_notice.set(std::nullopt);
    ctx.events().emit("subscription-updated", json(nullptr));
    return true;
  }
  if (failed->rollback_failed) return make_error(abandon_core(ctx, failed->text));
  return make_error(failed->text);
}

// Writes the direct-only file, then releases the system proxy and stops the
// core whatever the write gave.
Status install_direct_and_cleanup(Context& ctx) {
  AppState& state = ctx.state();
  Status written = subscription::write_direct_config(state.config_path, state.controller_secret.get());
  auto [disconnected, stopped] = connection::disconnect_and_stop_locked(ctx);
  std::optional<std::string> cleanup;
  if (!disconnected && !stopped) {
    cleanup = disconnected.error().text + "; stop also failed: " + stopped.error().text;
  } else if (!disconnected) {
    cleanup = disconnected.error().text;
  } else if (!stopped) {
    cleanup = stopped.error().text;
  }
  // The write error leads and the cleanup follows. With all three steps failing as W, D and S, the
  // text is "W; cleanup also failed: D; stop also failed: S".
  if (!written && cleanup) return make_error(written.error().text + "; cleanup also failed: " + *cleanup);
  if (!written) return written;
  if (cleanup) return make_error(*cleanup);
  return {};
}

Status use_direct_inner(Context& ctx, const std::string& reason) {
  AppState& state = ctx.state();
  // Read first, because the cleanup below stops the core and the answer would be lost.
  const bool was_ready = clash::status(state.core).ready;
  // Set before the first step that can fail, so the reason stays on record even if the switch does
  // not complete.
  state.subscription_notice.set(core_diagnostics::redact(reason, state.controller_secret.get()));
  if (Status installed = install_direct_and_cleanup(ctx); !installed) return installed;
  // Stored before the start, so that configuration_in_use no longer returns a profile chosen
  // earlier.
  if (Status stored = ctx.settings().store("currentProfile", path_text(state.config_path)); !stored) return stored;
  if (was_ready) {
    if (Status started = clash::start_locked(ctx); !started) return started;
  }
  ctx.events().emit("subscription-updated", json(nullptr));
  return {};
}

}  // namespace

Result<bool> update_with_request(Context& ctx, const std::optional<std::string>& url, UpdateTrigger trigger) {
  // Held from the checks through the download to the activation, so other holders of this lock
  // wait until the update is over.
  std::lock_guard connection(ctx.state().core.connection_lock);
  auto updated = update_locked(ctx, url, trigger);
  // The download, its parse tree, the patched text and the reload's answers are all gone now.
  memory::release_free_memory();
  return updated;
}

Status validate(Context& ctx, const std::filesystem::path& candidate) {
  AppState& state = ctx.state();
  const std::string secret = state.controller_secret.get();
  core_diagnostics::Diagnostics recent;
  // The test uses data_dir as the core's home directory, so this data has to be in place before
  // the program runs.
  clash::ensure_geoip(ctx, state.data_dir);
  auto program = clash::core_program(ctx);
  if (!program) return make_error("subscription validator: " + program.error().text);
  // With -t mihomo tests the file given by -f and exits. It runs as a process of its own, so the
  // running core is not disturbed by a bad candidate.
  auto checked = subprocess::run_until(
      program->string(), {"-t", "-d", path_text(state.data_dir), "-f", path_text(candidate)}, kValidationTimeout);
  if (!checked) return make_error("subscription validation failed: " + checked.error().text);
  // Output is gathered before the outcome is judged, so a timeout is also described with what the
  // program had printed by then.
  recent.push(utf8::lossy(checked->out), secret);
  recent.push(utf8::lossy(checked->err), secret);
  // Comes before the exit status, so a run cut off at the limit is not reported as a rejected
  // configuration.
  if (checked->timed_out) return make_error(recent.describe("subscription validation timed out after 30 seconds"));
  if (checked->succeeded()) return {};
  const auto& ended = checked->termination;
  return make_error(recent.describe("mihomo rejected the subscription configuration: exit code " +
                                    subprocess::termination_value(ended.code) + ", signal " +
                                    subprocess::termination_value(ended.signal)));
}

FileSnapshot::FileSnapshot(std::filesystem::path path, std::optional<std::string> contents,
                           std::optional<std::filesystem::file_time_type> modified)
    : path_(std::move(path)), contents_(std::move(contents)), modified_(modified) {}

// Absent contents stand for a missing file and differ from an empty string, which stands for an
// empty one. A file that exists but cannot be read, or whose existence cannot be determined, is an
// error.
Result<FileSnapshot> FileSnapshot::capture(const std::filesystem::path& path) {
  std::optional<std::string> contents;
  if (auto read = files::read_file(path)) {
    contents = std::move(read).value();
  } else if (std::error_code unknown; std::filesystem::exists(path, unknown) || unknown) {
    // Only a file known to be missing may be restored as missing.
    return make_error("read previous configuration: " + read.error().text);
  }
  std::error_code error;
  std::optional<std::filesystem::file_time_type> modified = std::filesystem::last_write_time(path, error);
  // Without a known time, restore leaves the file with the time of its writing.
  if (error) modified.reset();
  return FileSnapshot(path, std::move(contents), modified);
}

Status FileSnapshot::restore() const {
  if (!contents_) {
    std::error_code error;
    // Removing a file that is already gone is not an error here, so a change that failed before
    // creating it restores cleanly.
    std::filesystem::remove(path_, error);
    if (error) return make_error("remove failed configuration: " + error.message());
    return {};
  }
  // The old contents are completed in a second file and then renamed over the target, so a failed
  // write does not leave the target half written.
  const auto staged = subscription::with_extension(path_, "restore.tmp");
  if (Status written = files::write_in_place(staged, *contents_); !written) {
    return make_error("stage previous configuration: " + written.error().text);
  }
  // Set on the staged file ahead of the rename, so the restored configuration shows its old age
  // from the start and does not pass for a new download.
  if (modified_) {
    std::error_code error;
    std::filesystem::last_write_time(staged, *modified_, error);
    if (error) return make_error("restore configuration age: " + error.message());
  }
  if (std::rename(staged.c_str(), path_.c_str()) != 0) {
    return make_error("restore previous configuration: " + files::os_error_text(errno));
  }
  return {};
}

// The arguments differ in shape: `previous` is the map of groups itself, `current` the whole
// answer with "proxies" inside. If A was on n1 and B on n2, and now A offers n1 and n3 but B only
// n3, the result is the single pair A, n1.
std::vector<std::pair<std::string, std::string>> retained_selectors(const json& previous, const json& current) {
  std::vector<std::pair<std::string, std::string>> retained;
  if (!previous.is_object() || !current.is_object()) return retained;
  const json now_proxies = current.value("proxies", json::object());
  if (!now_proxies.is_object()) return retained;
  for (const auto& [group, before] : previous.items()) {
    // The null default makes a missing or non-string "type" compare unequal; asking value() for a
    // string would throw on another type.
    if (!before.is_object() || before.value("type", json()) != "Selector") continue;
    const auto chosen = before.find("now");
    if (chosen == before.end() || !chosen->is_string()) continue;
    const auto after = now_proxies.find(group);
    if (after == now_proxies.end() || !after->is_object() || after->value("type", json()) != "Selector") continue;
    const auto members = after->find("all");
    if (members == after->end() || !members->is_array()) continue;
    if (std::find(members->begin(), members->end(), *chosen) == members->end()) continue;
    retained.emplace_back(group, chosen->get<std::string>());
  }
  return retained;
}

Status use_direct_locked(Context& ctx, const std::string& reason) {
  Status switched = use_direct_inner(ctx, reason);
  if (switched) return switched;
  const std::string& failure = switched.error().text;
  const auto current = clash::status(ctx.state().core).error;
  // A step inside may already have reported this same text as the core's error, so it is reported
  // here only when it differs.
  if (!current || *current != failure) clash::report_error(ctx, failure);
  return switched;
}

}  // namespace quorvel::subscription_update
