/*
 * Runs the demo service under Node for a test and makes its addresses available to the code under
 * test. The constructor blocks until the service has written a client configuration that loads,
 * and only then sets the environment variable. That variable belongs to the whole process, so
 * instances alive at the same time would share it.
 */
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "service/service_config.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "util/http.h"

namespace quorvel::testing {

// Where the client reads its service addresses from, for apps started while the service runs.
inline constexpr const char* kServiceConfigEnv = "QUORVEL_SERVICE_CONFIG";

inline std::filesystem::path repo_root() {
  return QUORVEL_SOURCE_DIR;
}

// The demo service as a real process, with QUORVEL_SERVICE_CONFIG pointing at it.
class DemoService {
 public:
  using Json = nlohmann::ordered_json;

  explicit DemoService(std::vector<std::string> extra_args = {}) {
    const auto config_path = dir_.path() / "service.json";
    std::vector<std::string> args = {(repo_root() / "tools/demo-service/server.mjs").string(), "--port", "0",
                                     "--write-client-config", config_path.string()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    process_ = std::make_unique<ChildProcess>("/usr/bin/node", args, std::vector<std::string>{},
                                                       dir_.path() / "stderr.log");
    // The file is complete only once the service listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Loading is tried before the deadline is checked, so a file that appears at the last moment
    // still counts. On a timeout or an early exit the failure is recorded and the constructor
    // returns with the variable unset.
    while (true) {
      if (auto loaded = read_service_config_file(config_path)) {
        config_ = std::move(loaded).value();
        break;
      }
      if (std::chrono::steady_clock::now() > deadline || !process_->running()) {
        ADD_FAILURE() << "demo service did not start: " << process_->stderr_text();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::setenv(kServiceConfigEnv, config_path.c_str(), 1);
  }

  // The client configuration names files of this instance only.
  ~DemoService() { ::unsetenv(kServiceConfigEnv); }
  DemoService(const DemoService&) = delete;
  DemoService& operator=(const DemoService&) = delete;

  const ServiceConfig& config() const { return config_; }
  std::string origin() const { return config_.fallback_base.substr(0, config_.fallback_base.rfind("/fallback")); }

  // The path has no leading slash: "reset" is posted to "/__admin/reset". A failed assertion
  // returns from this function only, so the calling test carries on, marked as failed.
  void admin(const std::string& path, const nlohmann::ordered_json& body = nlohmann::ordered_json::object()) const {
    auto client = http::Client::create({.timeout = std::chrono::seconds(5), .connect_timeout = std::nullopt, .user_agent = std::nullopt});
    auto answer = client->send({.method = http::Method::Post,
                                .url = origin() + "/__admin/" + path,
                                .headers = {},
                                .json_body = body.dump()});
    ASSERT_TRUE(answer && answer->success()) << path;
  }

 private:
  // Declared before the process so that it is destroyed after it: the service is stopped before
  // its files are removed.
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  ServiceConfig config_;
};


}  // namespace quorvel::testing
