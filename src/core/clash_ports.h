#pragma once

// Before each start attempt: make sure every socket the core will listen on
// can be bound, name the processes that hold them, and on the first attempt
// free ports held by a leftover proxy core. The checks block on external
// tools (lsof, ps, kill), so callers run them on a blocking worker.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core_status.h"
#include "util/result.h"
#include "util/yaml_document.h"

namespace quorvel::clash_ports {

struct IpAddress {
  enum class Family : std::uint8_t { v4, v6 };
  Family family = Family::v4;
  std::array<std::uint8_t, 16> bytes{};  // v4 uses the first four

  bool unspecified() const;
  std::string to_string() const;
  bool operator==(const IpAddress&) const = default;
};

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;

  // 127.0.0.1:4780, [::1]:4780
  std::string to_string() const;
  bool operator==(const SocketAddress&) const = default;
};

enum class Protocol : std::uint8_t { tcp, udp };

// "TCP" or "UDP".
std::string_view protocol_name(Protocol protocol);

struct RequiredPort {
  std::string service;  // the configuration key that declared it, or "dns.listen"
  SocketAddress address;
  Protocol protocol = Protocol::tcp;

  bool operator==(const RequiredPort&) const = default;
};

struct Owner {
  std::uint32_t pid = 0;
  std::string name;  // as "ps" reports it

  bool operator==(const Owner&) const = default;
};

struct PortFailure {
  std::string text;
  std::vector<PortConflict> conflicts;  // those known when it occurred
};

enum class Availability : std::uint8_t { free, occupied };

// Every listener the configuration declares, in a fixed order.
Result<std::vector<RequiredPort>> required_ports(const yaml::Document& config);

// ":9090" listens on every interface, "localhost:9090" on loopback.
Result<SocketAddress> parse_address(std::string_view text);

// Binds the port and releases it at once.
Result<Availability> available(const RequiredPort& port);

// The processes listening on the port, by ascending id.
Result<std::vector<Owner>> inspect(const RequiredPort& port);

// The ids of the processes that lsof's "-Fpn" output shows on `address`,
// ascending and each once.
std::vector<std::uint32_t> listening_pids(std::string_view lsof_output, const SocketAddress& address);

Result<std::string> process_name(std::uint32_t pid);

// Whether the executable is a proxy core of the kind the program runs.
bool replaceable(std::string_view name);

// Checks the ports and kills leftover proxy cores holding them (first start
// attempt). Empty on success.
[[nodiscard]] std::optional<PortFailure> prepare(const std::vector<RequiredPort>& ports);

// Checks the ports without stopping anything (later attempts). Empty on success.
[[nodiscard]] std::optional<PortFailure> verify_available(const std::vector<RequiredPort>& ports);

}  // namespace quorvel::clash_ports
