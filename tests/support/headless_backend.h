#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/ports.h"

namespace quorvel::testing {

// The program in headless mode with its dev bridge, as a child process whose
// data directory and HOME are `dir` and whose standard error, the log, is
// kept in `dir`/stderr.log. Variables in `env` come before the inherited ones.
class HeadlessBackend {
 public:
  static constexpr const char* kToken = "0123456789abcdef0123456789abcdef-bridge";

  HeadlessBackend(const std::filesystem::path& dir, const std::vector<std::string>& args = {},
                  const std::vector<std::string>& env = {})
      : port_(free_loopback_port()) {
    std::vector<std::string> all_args{"--headless", "--dev-bridge", std::to_string(port_)};
    all_args.insert(all_args.end(), args.begin(), args.end());
    std::vector<std::string> all_env(env);
    all_env.insert(all_env.end(), {"QUORVEL_DATA_DIR=" + (dir / "data").string(), std::string("QUORVEL_BRIDGE_TOKEN=") + kToken,
                                   "HOME=" + dir.string(), "QUORVEL_SYSTEM_PROXY=none"});
    child_ = std::make_unique<ChildProcess>(std::filesystem::path(QUORVEL_BIN_DIR) / "quorvel", all_args, all_env,
                                            dir / "stderr.log");
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(10, 0);
    up_ = eventually([this] { return static_cast<bool>(client_->Post("/invoke/get_update_platform", headers(), "{}",
                                                                       "application/json")); },
                     std::chrono::seconds(10));
    if (!up_) ADD_FAILURE() << "bridge did not come up: " << child_->stderr_text();
  }

  bool up() const { return up_; }
  int port() const { return port_; }
  ChildProcess& child() { return *child_; }

  static httplib::Headers headers(const std::string& origin = "") {
    httplib::Headers h{{"Authorization", std::string("Bearer ") + kToken}};
    if (!origin.empty()) h.emplace("Origin", origin);
    return h;
  }

  // The status and the parsed body; status 0 when no answer came.
  std::pair<int, nlohmann::json> post(const std::string& path, const std::string& body, const httplib::Headers& h) {
    auto r = client_->Post(path, h, body, "application/json");
    if (!r) return {0, nullptr};
    return {r->status, nlohmann::json::parse(r->body, nullptr, false)};
  }

  // The bridge's answer to a command: {"ok": true, "value": ...} or {"ok": false, "error": ...}.
  nlohmann::json invoke(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    return post("/invoke/" + command, args.dump(), headers()).second;
  }

 private:
  int port_;
  bool up_ = false;
  std::unique_ptr<ChildProcess> child_;
  std::unique_ptr<httplib::Client> client_;
};

// Everything a page receives on the bridge's event stream while the recorder lives.
class EventRecorder {
 public:
  explicit EventRecorder(int port) : client_("127.0.0.1", port) {
    reader_ = std::thread([this] {
      client_.Get("/events", HeadlessBackend::headers(), [this](const char* data, std::size_t length) {
        std::lock_guard lock(mutex_);
        text_.append(data, length);
        return !stopping_.load();
      });
    });
    // The stream says so as soon as it is open; events before that would be missed.
    open_ = eventually([this] { return received().find(": connected") != std::string::npos; });
  }
  ~EventRecorder() { stop(); }

  bool open() const { return open_; }

  std::string received() {
    std::lock_guard lock(mutex_);
    return text_;
  }

  // Ends the stream; what came before stays readable.
  void stop() {
    stopping_ = true;
    client_.stop();
    if (reader_.joinable()) reader_.join();
  }

 private:
  httplib::Client client_;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string text_;
  bool open_ = false;
};

}  // namespace quorvel::testing
