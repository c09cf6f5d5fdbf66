/*
 * Checks that net::tcp_connect_check returns nothing when a connection succeeds and otherwise a
 * record that tells a refusal from a failed name lookup. LocalSocket provides the real loopback
 * ports for both outcomes.
 */
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "util/net.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// A loopback socket bound to a free port; listening only when asked.
struct LocalSocket {
  explicit LocalSocket(bool listening) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    // Without listen the kernel refuses connections, yet the bound socket keeps the port from
    // being taken by another program during the test.
    if (listening) ::listen(fd, 4);
  }
  ~LocalSocket() { ::close(fd); }
  int fd;
  std::uint16_t port;
};

TEST(Net, ConnectCheckTellsListenersRefusalsAndResolverErrorsApart) {
  LocalSocket listener(true);
  EXPECT_FALSE(net::tcp_connect_check("127.0.0.1", listener.port, 1s).has_value());
  EXPECT_FALSE(net::tcp_connect_check("localhost", listener.port, 1s).has_value());

  LocalSocket closed(false);
  const auto refused = net::tcp_connect_check("127.0.0.1", closed.port, 1s);
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->timed_out);
  EXPECT_EQ(refused->os_error, ECONNREFUSED);
  EXPECT_EQ(refused->text, "Connection refused");

  // The .invalid domain is reserved and does not resolve. The failure comes from the resolver, so
  // os_error stays 0 and just the text describes it.
  const auto unresolvable = net::tcp_connect_check("no-such-host.invalid", 80, 1s);
  ASSERT_TRUE(unresolvable.has_value());
  EXPECT_EQ(unresolvable->os_error, 0);
  EXPECT_FALSE(unresolvable->text.empty());
}

}  // namespace
}  // namespace quorvel
