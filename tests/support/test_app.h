#pragma once

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/headless_shell.h"
#include "support/temp_dir.h"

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
  // names its fake.
  TestApp(std::shared_ptr<TempDir> data, LaunchOptions options, const std::string& system_proxy = "none",
          std::filesystem::path resource_dir = {})
      : data_(std::move(data)), shell_(resource_dir.empty() ? data_->path() / "resources" : resource_dir) {
    ::setenv("QUORVEL_DATA_DIR", data_->path().c_str(), 1);
    ::setenv("QUORVEL_SYSTEM_PROXY", system_proxy.c_str(), 1);
    ::setenv("HOME", data_->path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    shell_.add_window(std::string(kMainWindow));
    app_ = std::make_unique<Application>(shell_, options);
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

  Application& app() { return *app_; }
  HeadlessShell& shell() { return shell_; }
  const std::filesystem::path& data_dir() const { return data_->path(); }
  std::shared_ptr<TempDir> data() const { return data_; }

 private:
  std::shared_ptr<TempDir> data_;
  HeadlessShell shell_;
  std::unique_ptr<Application> app_;
};

}  // namespace quorvel::testing
