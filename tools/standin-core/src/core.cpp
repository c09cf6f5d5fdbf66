/*
 * Holds the settings in force and swaps them on reload or patch. change_mutex_ is taken first and
 * held for a whole change, while mutex_ is held only briefly to read or replace fields.
 */
#include "core.h"

#include "log.h"

namespace standin {

Core::Core(Config config, std::string config_path, std::string home_dir, InboundSet& inbounds)
    : home_dir_(std::move(home_dir)),
      inbounds_(inbounds),
      general_(config.general),
      config_path_(std::move(config_path)),
      source_(config.source),
      proxies_(std::make_unique<ProxyTable>(config, nullptr)) {
  logging::set_level(general_.log_level);
}

void Core::open_listeners() {
  inbounds_.apply(general());
}

GeneralSettings Core::general() const {
  const std::lock_guard lock(mutex_);
  return general_;
}

std::string Core::source() const {
  const std::lock_guard lock(mutex_);
  return source_;
}

std::string Core::config_path() const {
  const std::lock_guard lock(mutex_);
  return config_path_;
}

void Core::reload(const Config& next, std::string path) {
  const std::lock_guard change(change_mutex_);
  {
    const std::lock_guard lock(mutex_);
    // The new table is built while the old one still exists, since it is given the old one to look
    // at.
    proxies_ = std::make_unique<ProxyTable>(next, proxies_.get());
    config_path_ = std::move(path);
    source_ = next.source;
  }
  put_in_force(next.general);
}

Status Core::patch(const nlohmann::json& body) {
  const std::lock_guard change(change_mutex_);
  // change_mutex_ keeps these settings current until the patched copy is stored.
  auto next = apply_patch(general(), body);
  if (!next.ok()) return next.error();
  put_in_force(std::move(next).value());
  return success();
}

// Call with change_mutex_ held but not mutex_, which is locked here and is not recursive.
void Core::put_in_force(GeneralSettings next) {
  logging::set_level(next.log_level);
  {
    const std::lock_guard lock(mutex_);
    general_ = next;
  }
  inbounds_.apply(next);
}

}  // namespace standin
