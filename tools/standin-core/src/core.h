#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "config.h"
#include "general_settings.h"
#include "inbound_set.h"
#include "proxy_table.h"
#include "result.h"

namespace standin {

// The configuration in force: its settings, its proxy table and the file it came from.
// Every change goes through here so the listeners and the log level follow it.
class Core {
 public:
  Core(Config config, std::string config_path, std::string home_dir, InboundSet& inbounds);

  void open_listeners();

  GeneralSettings general() const;
  std::string config_path() const;
  // The text of the configuration in force.
  std::string source() const;
  const std::string& home_dir() const { return home_dir_; }

  void reload(const Config& next, std::string path);
  // The body of PATCH /configs; Error{"Body invalid"} leaves everything as it was.
  Status patch(const nlohmann::json& body);

  template <class Function>
  decltype(auto) with_proxies(Function&& function) {
    const std::lock_guard lock(mutex_);
    return std::forward<Function>(function)(*proxies_);
  }

 private:
  void put_in_force(GeneralSettings next);

  const std::string home_dir_;
  InboundSet& inbounds_;
  std::mutex change_mutex_;  // one reload or patch at a time, so none is lost
  mutable std::mutex mutex_;
  GeneralSettings general_;
  std::string config_path_;
  std::string source_;
  std::unique_ptr<ProxyTable> proxies_;
};

}  // namespace standin
