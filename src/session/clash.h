#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/controller_client.h"
#include "core/core_status.h"
#include "util/result.h"
#include "util/yaml_document.h"

namespace quorvel {
class Context;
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
void initialize(Context& ctx);

// The caller holds connection_lock for these.
Status start_locked(Context& ctx);
Status stop_locked(Context& ctx);

CoreStatus status(MihomoHandle& handle);
bool is_running(MihomoHandle& handle);
void publish(Context& ctx);
void report_error(Context& ctx, const std::string& text);

// Kills the core at once; used only at exit.
Status kill_mihomo(MihomoHandle& handle);

// Nothing when the controller and both listeners answer.
std::optional<ProbeError> api_ready(const std::string& secret);

Result<yaml::Document> validate_config(const std::filesystem::path& path);
void ensure_geoip(Context& ctx, const std::filesystem::path& dir);

// Where the core program is: the launch configuration's, else the bundled sidecar.
Result<std::filesystem::path> core_program(Context& ctx);

// The running core's controller, with the secret of the moment.
ControllerTarget controller_target(Context& ctx);

// Has the running core load the configuration file at `path`.
Status reload_configuration(Context& ctx, const std::string& path);

void register_core_commands(Context& ctx);

}  // namespace quorvel::clash
