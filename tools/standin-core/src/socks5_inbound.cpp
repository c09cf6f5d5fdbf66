/*
 * Performs the server side of a SOCKS5 handshake on a connected socket and turns a CONNECT request
 * into a ProxyRequest. The bytes are read strictly in protocol order: greeting, method list,
 * request header, address, port. The success and refusal replies are only prepared here and travel
 * inside the result, so the client has no answer to its CONNECT yet when the function returns a
 * request.
 */
#include "socks5_inbound.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace standin {
namespace {

constexpr char kVersion = 0x05;
constexpr char kNoAuthentication = 0x00;
// Unsigned because 0xff lies outside the range of a signed char; it is cast to char where the
// answer is built.
constexpr unsigned char kNoAcceptableMethod = 0xff;
constexpr char kConnect = 0x01;
constexpr char kIpv4 = 0x01;
constexpr char kDomain = 0x03;
constexpr char kIpv6 = 0x04;

enum class ReplyCode : char {
  Succeeded = 0x00,
  ConnectionRefused = 0x05,
  CommandNotSupported = 0x07,
  AddressTypeNotSupported = 0x08,
};

// The bound address is not meaningful for a direct forward; clients ignore it.
std::string reply(ReplyCode code) {
  // The braces build the string byte by byte. A string literal would end at the first zero byte,
  // while this gives all ten bytes of the reply.
  return std::string{kVersion, static_cast<char>(code), 0, kIpv4, 0, 0, 0, 0, 0, 0};
}

Result<std::string> read_host(int fd, char address_type) {
  if (address_type == kIpv4 || address_type == kIpv6) {
    const bool v4 = address_type == kIpv4;
    // Sixteen bytes hold the larger IPv6 address; an IPv4 address fills the first four.
    std::array<char, 16> raw{};
    if (!recv_exact(fd, raw.data(), v4 ? 4 : 16)) return Error{"truncated address"};
    char text[INET6_ADDRSTRLEN];
    ::inet_ntop(v4 ? AF_INET : AF_INET6, raw.data(), text, sizeof text);
    return std::string(text);
  }
  if (address_type == kDomain) {
    // One length byte precedes the name, so a name has at most 255 bytes and no terminator.
    unsigned char length = 0;
    if (!recv_exact(fd, reinterpret_cast<char*>(&length), 1)) return Error{"truncated address"};
    std::string name(length, '\0');
    if (!recv_exact(fd, name.data(), length)) return Error{"truncated address"};
    return name;
  }
  send_all(fd, reply(ReplyCode::AddressTypeNotSupported));
  return Error{"unsupported address type " + std::to_string(static_cast<int>(address_type))};
}

}  // namespace

Result<ProxyRequest> read_socks5_request(int client_fd) {
  char greeting[2];
  if (!recv_exact(client_fd, greeting, 2) || greeting[0] != kVersion) return Error{"not a SOCKS5 greeting"};
  // The cast keeps counts from 128 to 255 positive; a signed char would turn them into a huge
  // string size.
  std::string methods(static_cast<unsigned char>(greeting[1]), '\0');
  if (!recv_exact(client_fd, methods.data(), methods.size())) return Error{"truncated SOCKS5 greeting"};
  if (std::find(methods.begin(), methods.end(), kNoAuthentication) == methods.end()) {
    send_all(client_fd, std::string{kVersion, static_cast<char>(kNoAcceptableMethod)});
    return Error{"no acceptable SOCKS5 authentication method"};
  }
  // The client waits for this choice before it sends its request, so it must go out before the
  // next read.
  if (!send_all(client_fd, std::string{kVersion, kNoAuthentication})) return Error{"client went away"};

  char header[4];
  if (!recv_exact(client_fd, header, 4) || header[0] != kVersion) return Error{"malformed SOCKS5 request"};
  if (header[1] != kConnect) {
    send_all(client_fd, reply(ReplyCode::CommandNotSupported));
    return Error{"unsupported SOCKS5 command " + std::to_string(static_cast<int>(header[1]))};
  }
  auto host = read_host(client_fd, header[3]);
  if (!host.ok()) return host.error();
  unsigned char port[2];
  if (!recv_exact(client_fd, reinterpret_cast<char*>(port), 2)) return Error{"truncated SOCKS5 request"};

  // The port arrives high byte first: the bytes 0x01 0xBB give 1 * 256 + 187 = 443.
  const Endpoint target{std::move(host).value(), static_cast<uint16_t>(port[0] << 8 | port[1])};
  return ProxyRequest{target, "Socks5", "", reply(ReplyCode::Succeeded), reply(ReplyCode::ConnectionRefused)};
}

}  // namespace standin
