/*
 * Keeps settings in a JSON file that is read afresh for each operation, with no copy held in
 * memory. Public operations take the mutex once and then use helpers that don't lock, so a change
 * can read and write under a single hold.
 */
#include "context/settings.h"

#include "subscription/subscription.h"
#include "util/files.h"

namespace quorvel {
namespace {

nlohmann::json parse_settings(const std::filesystem::path& file) {
  auto text = files::read_file(file);
  if (!text) return nlohmann::json::object();
  // Unparsable text gives a discarded value instead of an exception, and the object test below
  // catches it too.
  nlohmann::json settings = nlohmann::json::parse(*text, nullptr, false);
  if (!settings.is_object()) return nlohmann::json::object();
  return settings;
}

}  // namespace

nlohmann::json Settings::read() const {
  std::lock_guard lock(mutex_);
  return parse_settings(file_);
}

Status Settings::write(const nlohmann::json& settings) {
  std::lock_guard lock(mutex_);
  return write_locked(settings);
}

Status Settings::update(const std::function<void(nlohmann::json&)>& change) {
  std::lock_guard lock(mutex_);
  nlohmann::json settings = parse_settings(file_);
  // The mutex is held and not recursive, so the callback must not call back into this object. If
  // it throws, nothing is written.
  change(settings);
  return write_locked(settings);
}

Status Settings::store(std::string_view key, nlohmann::json value) {
  return update([&](nlohmann::json& settings) { settings[std::string(key)] = std::move(value); });
}

Result<std::uint64_t> Settings::record_subscription_update() {
  std::lock_guard lock(mutex_);
  return subscription::record_updated_at(file_);
}

// The caller must hold the mutex. Invalid UTF-8 in a string is replaced in the output, where the
// default handler would throw.
Status Settings::write_locked(const nlohmann::json& settings) {
  if (Status created = files::create_dirs(file_.parent_path()); !created) return created;
  // Whole, through a sibling and a rename: a crash or a full disk mid-write must leave the old settings.
  return files::write_atomic(file_, settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool settings_flag(const nlohmann::json& settings, std::string_view key) {
  // The type is tested before get, so a stored "true" or 1 reads as false.
  const auto found = settings.find(key);
  return found != settings.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace quorvel
