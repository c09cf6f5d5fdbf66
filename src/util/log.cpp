/*
 * Hands out one spdlog logger per module name, new ones sharing one standard error sink, and sets
 * the levels once, from the environment where given.
 */
#include "util/log.h"

#include <mutex>

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace quorvel::log {
namespace {

std::mutex registry_mutex;

spdlog::sink_ptr shared_sink() {
  static const spdlog::sink_ptr sink = [] {
    auto s = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    return s;
  }();
  return sink;
}

}  // namespace

void init() {
  std::lock_guard lock(registry_mutex);
  static bool done = false;
  if (done) return;
  done = true;
  spdlog::set_level(spdlog::level::info);
  spdlog::cfg::load_env_levels();
}

std::shared_ptr<spdlog::logger> get(const std::string& module) {
  std::lock_guard lock(registry_mutex);
  // Looked up and registered under one lock, since spdlog throws when a name is registered twice.
  if (auto existing = spdlog::get(module)) return existing;
  auto logger = std::make_shared<spdlog::logger>(module, shared_sink());
  spdlog::initialize_logger(logger);
  return logger;
}

}  // namespace quorvel::log
