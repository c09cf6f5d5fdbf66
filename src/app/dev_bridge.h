#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "util/result.h"

namespace httplib {
class Server;
}

namespace quorvel {

class Application;

inline constexpr std::size_t kMinBridgeTokenLength = 32;

// The command bridge over HTTP on loopback, for the UI dev server, browser
// tests and scripts. Every request must carry the bearer token; requests
// from a page must come from a loopback origin.
class DevBridge {
 public:
  DevBridge(Application& app, std::string token);
  ~DevBridge();
  DevBridge(const DevBridge&) = delete;
  DevBridge& operator=(const DevBridge&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and serves in the background.
  Result<std::uint16_t> start(std::uint16_t port);
  void stop();

 private:
  struct EventStreams;

  void install_routes();

  Application& app_;
  const std::string token_;
  std::unique_ptr<httplib::Server> server_;
  std::shared_ptr<EventStreams> streams_;
  std::uint64_t page_sink_ = 0;
  std::thread thread_;
};

// Whether an Origin header value names a page served from this machine.
bool is_loopback_origin(const std::string& origin);

}  // namespace quorvel
