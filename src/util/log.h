#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace quorvel::log {

// Configures the process-wide sink and reads SPDLOG_LEVEL (default info),
// e.g. "debug" or "info,core::clash=debug". Safe to call more than once.
void init();

// The logger of one module; its name is the module path used as the record's target.
std::shared_ptr<spdlog::logger> get(const std::string& module);

}  // namespace quorvel::log
