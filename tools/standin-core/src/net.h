#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace standin {

// Owns one file descriptor.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

struct Endpoint {
  std::string host;
  uint16_t port = 0;

  std::string text() const;  // host:port, IPv6 in brackets
  bool operator==(const Endpoint&) const = default;
};

// Decimal digits only, 0 to 65535.
bool parse_port(std::string_view text, uint16_t& port);

// "host:port", "[v6]:port" or ":port" (empty host).
Result<Endpoint> parse_endpoint(std::string_view text);
// Like parse_endpoint, but without a port `default_port` is taken when there is one.
Result<Endpoint> parse_authority(std::string_view text, std::optional<uint16_t> default_port);

Result<Socket> listen_tcp(const Endpoint& at);

struct DialError {
  bool timed_out = false;
  std::string message;
};
Result<Socket, DialError> dial_tcp(const Endpoint& target, std::chrono::milliseconds timeout);

bool send_all(int fd, std::string_view data);
bool recv_exact(int fd, char* buffer, size_t size);
void set_receive_timeout(int fd, std::chrono::seconds timeout);

Endpoint peer_endpoint(int fd);

}  // namespace standin
