#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/core_status.h"
#include "util/result.h"
#include "util/yaml_document.h"

namespace quorvel {
class Application;
class MihomoHandle;
}  // namespace quorvel

namespace quorvel::clash {

inline constexpr int kStartAttempts = 3;

// Why the readiness probe failed.
struct ProbeError {
  enum class Kind { controller, listener_timeout, listener_failed };
  Kind kind;
  std::string detail;
  std::uint16_t port = 0;
  int os_error = 0;

  std::string text() const;
};

// Once per process: releases a system proxy that an earlier run left behind.
void initialize(Application& app);

// The caller holds connection_lock for these.
Status start_locked(Application& app);
Status stop_locked(Application& app);

CoreStatus status(MihomoHandle& handle);
bool is_running(MihomoHandle& handle);
void publish(Application& app);
void report_error(Application& app, const std::string& text);

// Kills the core at once; used only at exit.
Status kill_mihomo(MihomoHandle& handle);

// Nothing when the controller and both listeners answer.
std::optional<ProbeError> api_ready(const std::string& secret);

Result<yaml::Document> validate_config(const std::filesystem::path& path);
void ensure_geoip(Application& app, const std::filesystem::path& dir);

// Where the core program is: QUORVEL_CORE_PATH, else the bundled sidecar.
Result<std::filesystem::path> core_program(Application& app);

void register_core_commands(Application& app);

}  // namespace quorvel::clash
