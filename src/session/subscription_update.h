#pragma once

// Brings a new subscription into the running core as one serialised step:
// download, test with the core, swap together with the settings, reload,
// carry the user's choices over, and undo all of it when anything fails.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quorvel {

class Context;

namespace subscription_update {

enum class UpdateTrigger {
  Manual,     // skipped while the cache is fresh; starts a stopped core
  Forced,     // always downloads; starts a stopped core
  Scheduled,  // does nothing while signed out; leaves a stopped core stopped
};

// Whether a new configuration was activated (false: skipped). Takes the
// connection lock for the whole run.
Result<bool> update_with_request(Context& ctx, const std::optional<std::string>& url, UpdateTrigger trigger);

// Has the core test `candidate` ("-t"), at most 30 seconds.
Status validate(Context& ctx, const std::filesystem::path& candidate);

// A file's bytes and modification time, to put back after a failed swap.
class FileSnapshot {
 public:
  // "read previous configuration: {error}"; a missing file is captured as absent.
  static Result<FileSnapshot> capture(const std::filesystem::path& path);
  Status restore() const;

 private:
  FileSnapshot(std::filesystem::path path, std::optional<std::string> contents,
               std::optional<std::filesystem::file_time_type> modified);

  std::filesystem::path path_;
  std::optional<std::string> contents_;
  std::optional<std::filesystem::file_time_type> modified_;
};

// The (group, node) choices of selector groups in `previous` (the "proxies"
// map before a reload) that still exist in `current` (GET /proxies after it).
std::vector<std::pair<std::string, std::string>> retained_selectors(const nlohmann::json& previous,
                                                                    const nlohmann::json& current);

// Puts the core on the direct-only configuration and records `reason` as the
// notice; the user is left disconnected. The caller holds the connection lock.
Status use_direct_locked(Context& ctx, const std::string& reason);

}  // namespace subscription_update
}  // namespace quorvel
