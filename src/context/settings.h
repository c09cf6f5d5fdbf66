#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quorvel {

// The settings file "configs.json" and the one lock every change to it takes,
// so two read-modify-writes never lose each other's key.
class Settings {
 public:
  explicit Settings(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }

  // The settings object. A missing, unreadable or unparsable file, or one
  // that is not an object, reads as an empty object.
  nlohmann::json read() const;

  // Rewrites the whole file, pretty-printed, through a sibling temporary and a
  // rename, so it holds the old or the new settings and never a part. The
  // error is the OS text.
  Status write(const nlohmann::json& settings);

  // Reads, lets `change` edit the object, and writes it back, all under the lock.
  Status update(const std::function<void(nlohmann::json&)>& change);

  // Read-modify-write of one key; the usual way settings are changed.
  Status store(std::string_view key, nlohmann::json value);

  // Stores the current time as "subscriptionUpdatedAt"; the milliseconds stored.
  Result<std::uint64_t> record_subscription_update();

 private:
  Status write_locked(const nlohmann::json& settings);

  const std::filesystem::path file_;
  // Guards the file's contents across each read-modify-write.
  mutable std::mutex mutex_;
};

// A stored boolean, false when absent or of another type.
bool settings_flag(const nlohmann::json& settings, std::string_view key);

}  // namespace quorvel
