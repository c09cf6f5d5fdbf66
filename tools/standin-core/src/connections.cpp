/*
 * Keeps the list of open forwarded connections and their byte counts. The owner of the sockets
 * registers them with track(), reports bytes through the returned object and calls forget() before
 * closing them. The registry's mutex guards the map, while the counters are atomic and can be
 * raised without it.
 */
#include "connections.h"

#include <sys/socket.h>

#include <cstdio>
#include <random>

#include "timestamp.h"

namespace standin {
namespace {

// One generator per thread, so no lock is needed.
std::string random_id() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  const uint64_t high = generator();
  const uint64_t low = generator();
  char text[40];
  // Lays out a random version 4 UUID: the literal 4 is the version, and 0x8000 over 14 random bits
  // makes the fourth block start with 8, 9, a or b.
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xffff), static_cast<unsigned>(high & 0x0fff),
                static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3fff)),
                static_cast<unsigned long long>(low & 0xffffffffffffULL));
  return text;
}

bool is_ip_literal(const std::string& host) {
  return host.find(':') != std::string::npos || host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

TrackedConnection::TrackedConnection(std::string id, ConnectionMeta meta, int client_fd, int remote_fd,
                                     TrafficMeter& meter)
    : id_(std::move(id)),
      meta_(std::move(meta)),
      start_(std::chrono::system_clock::now()),
      client_fd_(client_fd),
      remote_fd_(remote_fd),
      meter_(meter) {}

void TrackedConnection::count_up(uint64_t bytes) {
  up_ += bytes;
  meter_.add_up(bytes);
}

void TrackedConnection::count_down(uint64_t bytes) {
  down_ += bytes;
  meter_.add_down(bytes);
}

// Uses shutdown and not close: the descriptors still belong to the caller, who is woken and closes
// them.
void TrackedConnection::shut_down() const {
  ::shutdown(client_fd_, SHUT_RDWR);
  ::shutdown(remote_fd_, SHUT_RDWR);
}

nlohmann::json TrackedConnection::to_json() const {
  // The host goes into either "destinationIP" or "host", and the other stays empty.
  const std::string& host = meta_.destination.host;
  return {
      {"id", id_},
      {"metadata",
       {{"network", "tcp"},
        {"type", meta_.type},
        {"sourceIP", meta_.source.host},
        {"sourcePort", std::to_string(meta_.source.port)},
        {"destinationIP", is_ip_literal(host) ? host : ""},
        {"destinationPort", std::to_string(meta_.destination.port)},
        {"host", is_ip_literal(host) ? "" : host},
        {"dnsMode", "normal"},
        {"processPath", ""},
        {"specialProxy", ""}}},
      {"upload", up_.load()},
      {"download", down_.load()},
      {"start", rfc3339(start_)},
      {"chains", {"DIRECT"}},
      {"rule", "Match"},
      {"rulePayload", ""},
  };
}

std::shared_ptr<TrackedConnection> ConnectionRegistry::track(ConnectionMeta meta, int client_fd, int remote_fd) {
  auto connection = std::make_shared<TrackedConnection>(random_id(), std::move(meta), client_fd, remote_fd, meter_);
  const std::lock_guard lock(mutex_);
  // The map shares ownership, so an entry stays usable for close_all() and to_json() until it is
  // forgotten.
  open_[connection->id()] = connection;
  return connection;
}

void ConnectionRegistry::forget(const TrackedConnection& connection) {
  const std::lock_guard lock(mutex_);
  open_.erase(connection.id());
}

// Under the lock, so no descriptor is shut down after its owner closed it and the number was reused.
size_t ConnectionRegistry::close_all() {
  const std::lock_guard lock(mutex_);
  for (const auto& [id, connection] : open_) connection->shut_down();
  // Entries stay in the map until their owners call forget(), so this is the number told to stop.
  return open_.size();
}

void ConnectionRegistry::close(const std::string& id) {
  const std::lock_guard lock(mutex_);
  if (const auto it = open_.find(id); it != open_.end()) it->second->shut_down();
}

nlohmann::json ConnectionRegistry::to_json() const {
  nlohmann::json connections = nlohmann::json::array();
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [id, connection] : open_) connections.push_back(connection->to_json());
  }
  // The totals are read after the lock is released, so they may already include bytes that the
  // list does not show.
  return {{"downloadTotal", meter_.down_total()},
          {"uploadTotal", meter_.up_total()},
          {"connections", std::move(connections)},
          {"memory", 0}};
}

}  // namespace standin
