#pragma once

#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/headless_shell.h"
#include "context/app_state.h"
#include "session/clash.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace quorvel::testing {

struct Invocation {
  bool ok;
  nlohmann::json value;  // the result, or the error text
};

// The back end in-process with a headless shell and its own data directory.
class TestApp {
 public:
  explicit TestApp(LaunchOptions options = {}) : TestApp(std::make_shared<TempDir>(), options) {}

  // A second instance on the same data directory: a restart. Tests never
  // touch the machine's proxy settings: the facility is "none" unless a test
  // names its fake. Nor the user's keyring: the credential store is "none"
  // unless the environment names one, as scripts/with-keyring does for its
  // private keyring.
  TestApp(std::shared_ptr<TempDir> data, LaunchOptions options, const std::string& system_proxy = "none",
          std::filesystem::path resource_dir = {}, const std::function<void(LaunchConfig&)>& adjust = {})
      : data_(std::move(data)), shell_(resource_dir.empty() ? data_->path() / "resources" : resource_dir) {
    LaunchConfig launch = LaunchConfig::from_environment();
    launch.data_dir = data_->path();
    launch.system_proxy = system_proxy;
    launch.home = data_->path();
    launch.xdg_config_home.clear();
    if (launch.credential_store.empty()) launch.credential_store = "none";
    if (adjust) adjust(launch);
    shell_.add_window(std::string(kMainWindow));
    app_ = std::make_unique<Application>(shell_, options, std::move(launch));
  }

  Status setup() { return app_->setup(); }

  Invocation invoke(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    auto [ok, payload] = invoke_text(command, args);
    return {ok, nlohmann::json::parse(payload)};
  }

  // The reply as the page receives it, key order included.
  std::pair<bool, std::string> invoke_text(const std::string& command,
                                           const nlohmann::json& args = nlohmann::json::object()) {
    std::promise<std::pair<bool, std::string>> outcome;
    app_->invoke(command, args.dump(), [&outcome](bool ok, std::string payload) {
      outcome.set_value({ok, std::move(payload)});
    });
    return outcome.get_future().get();
  }

  // A configuration with nodes in place, as a synced subscription leaves it;
  // the core must be restarted to load it.
  void install_config_with_nodes() {
    const std::string secret = app_->state().controller_secret.get();
    const auto written = files::write_atomic(app_->state().config_path,
                                             "port: 4780\nsocks-port: 4781\nexternal-controller: 127.0.0.1:4788\n"
                                             "secret: \"" + secret + "\"\n"
                                             "proxies:\n  - {name: n1, type: socks5, server: 127.0.0.1, port: 1}\n"
                                             "proxy-groups:\n  - {name: Proxy, type: select, proxies: [n1]}\n"
                                             "rules:\n  - MATCH,Proxy\n");
    if (!written) throw std::runtime_error(written.error().text);
  }

  Application& app() { return *app_; }
  Context& context() { return app_->context(); }
  // The running core's controller, as the back end aims at it.
  ControllerTarget controller() { return clash::controller_target(app_->context()); }
  HeadlessShell& shell() { return shell_; }
  const std::filesystem::path& data_dir() const { return data_->path(); }
  std::shared_ptr<TempDir> data() const { return data_; }

 private:
  std::shared_ptr<TempDir> data_;
  HeadlessShell shell_;
  std::unique_ptr<Application> app_;
};

}  // namespace quorvel::testing
