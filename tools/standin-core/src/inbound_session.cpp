/*
 * Carries one proxy client from its handshake to the end of its relay. The handshake reader yields
 * the target and the replies to use, the target is dialled directly, and the outcome decides which
 * reply the client gets. The connection is tracked in the registry just around the relay, and both
 * sockets close when serve_inbound returns.
 */
#include "inbound_session.h"

#include <sys/socket.h>

#include "http_inbound.h"
#include "log.h"
#include "relay.h"
#include "socks5_inbound.h"

namespace standin {
namespace {

constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
constexpr auto kDialTimeout = std::chrono::seconds(10);
constexpr char kSocks5Version = 0x05;

Result<ProxyRequest> read_request(int fd, InboundKind kind) {
  if (kind == InboundKind::Mixed) {
    char first = 0;
    // MSG_PEEK leaves the byte queued, so the chosen reader still sees the whole handshake.
    if (::recv(fd, &first, 1, MSG_PEEK) != 1) return Error{"connection closed before the handshake"};
    kind = first == kSocks5Version ? InboundKind::Socks5 : InboundKind::Http;
  }
  return kind == InboundKind::Socks5 ? read_socks5_request(fd) : read_http_request(fd);
}

}  // namespace

void serve_inbound(Socket client, InboundKind kind, ConnectionRegistry& registry) {
  // Set before the first read so that a silent client can't hold the thread; it limits each recv,
  // not the handshake as a whole.
  set_receive_timeout(client.fd(), kHandshakeTimeout);
  const Endpoint source = peer_endpoint(client.fd());
  auto request = read_request(client.fd(), kind);
  if (!request.ok()) {
    logging::debug("[TCP] " + source.text() + ": " + request.error().message);
    return;
  }
  const ProxyRequest& wanted = request.value();
  const std::string route = "[TCP] " + source.text() + " -> " + wanted.target.text();

  auto remote = dial_tcp(wanted.target, kDialTimeout);
  if (!remote.ok()) {
    send_all(client.fd(), wanted.failure_reply);
    logging::warning(route + " failed: " + remote.error().message);
    return;
  }
  logging::info(route + " via DIRECT");

  const auto connection =
      registry.track(ConnectionMeta{wanted.type, source, wanted.target}, client.fd(), remote.value().fd());
  // The client must get its success reply before any data from the target. If either send fails,
  // the relay is skipped.
  if (send_all(client.fd(), wanted.success_reply) && send_all(remote.value().fd(), wanted.upstream_preamble)) {
    // The preamble was sent outside relay(), so its bytes are counted here.
    connection->count_up(wanted.upstream_preamble.size());
    relay(client.fd(), remote.value().fd(), *connection);
  }
  // Must run before the sockets close on return, since the registry was given their descriptor
  // numbers.
  registry.forget(*connection);
}

}  // namespace standin
