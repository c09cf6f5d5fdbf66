#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "net.h"
#include "traffic_meter.h"

namespace standin {

struct ConnectionMeta {
  std::string type;  // "HTTP", "HTTPS", "Socks5"
  Endpoint source;
  Endpoint destination;  // as the client asked for it (a host name or an address)
};

// One forwarded connection, counted into its own totals and the process-wide meter.
class TrackedConnection {
 public:
  TrackedConnection(std::string id, ConnectionMeta meta, int client_fd, int remote_fd, TrafficMeter& meter);

  const std::string& id() const { return id_; }
  void count_up(uint64_t bytes);
  void count_down(uint64_t bytes);
  // Ends both directions; the relay notices and returns.
  void shut_down() const;
  nlohmann::json to_json() const;

 private:
  std::string id_;
  ConnectionMeta meta_;
  std::chrono::system_clock::time_point start_;
  int client_fd_;
  int remote_fd_;
  TrafficMeter& meter_;
  std::atomic<uint64_t> up_{0};
  std::atomic<uint64_t> down_{0};
};

class ConnectionRegistry {
 public:
  explicit ConnectionRegistry(TrafficMeter& meter) : meter_(meter) {}

  // The descriptors must stay open until forget() returned.
  std::shared_ptr<TrackedConnection> track(ConnectionMeta meta, int client_fd, int remote_fd);
  void forget(const TrackedConnection& connection);

  size_t close_all();
  void close(const std::string& id);
  nlohmann::json to_json() const;

 private:
  TrafficMeter& meter_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<TrackedConnection>> open_;
};

}  // namespace standin
