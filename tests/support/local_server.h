#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>

namespace quorvel {

// An HTTP server on a free loopback port, or on `port` when one is given
// (it throws when that port is taken). Handlers that must stall call hold(),
// which returns when the server is torn down.
class LocalServer {
 public:
  explicit LocalServer(const std::function<void(httplib::Server&, LocalServer&)>& routes, int port = 0) {
    routes(server_, *this);
    port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ < 0) throw std::runtime_error("listen on 127.0.0.1:" + std::to_string(port));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_changed_.notify_all();
    server_.stop();
    thread_.join();
  }

  void hold() {
    std::unique_lock lock(mutex_);
    released_changed_.wait(lock, [this] { return released_; });
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
};

}  // namespace quorvel
