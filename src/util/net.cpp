/*
 * Checks whether a TCP connection to a host can be opened, then closes it at once. The addresses
 * found are tried in turn until one connects or time runs out, with one deadline for them
 * together.
 */
#include "util/net.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "util/files.h"

namespace quorvel::net {
namespace {

using Clock = std::chrono::steady_clock;

ConnectFailure os_failure(int error) { return {false, error, files::os_error_text(error)}; }

// One address; nullopt when connected.
std::optional<ConnectFailure> try_address(const addrinfo& address, Clock::time_point deadline) {
  // Non-blocking, so connect can return EINPROGRESS at once and poll can bound the wait.
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) return os_failure(errno);
  std::optional<ConnectFailure> failure;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      failure = os_failure(errno);
    } else {
      pollfd waiting{fd, POLLOUT, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // With no time left the result is 0, the same as a poll that timed out.
      int ready = left > 0 ? ::poll(&waiting, 1, static_cast<int>(left)) : 0;
      while (ready < 0 && errno == EINTR) ready = ::poll(&waiting, 1, 0);
      if (ready == 0) {
        failure = ConnectFailure{true, 0, "timed out"};
      } else if (ready < 0) {
        failure = os_failure(errno);
      } else {
        // The socket also becomes writable when the attempt fails; SO_ERROR holds the outcome, 0
        // for connected.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) failure = os_failure(error);
      }
    }
  }
  ::close(fd);
  return failure;
}

}  // namespace

std::optional<ConnectFailure> tcp_connect_check(const std::string& host, std::uint16_t port,
                                                std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0) return ConnectFailure{false, 0, ::gai_strerror(resolved)};
  // Replaced by the result of each attempt, so the caller sees the last failure.
  std::optional<ConnectFailure> failure = ConnectFailure{false, 0, "no address"};
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    failure = try_address(*a, deadline);
    // A refusal moves on to the next address; a time-out ends the loop, as the shared deadline has
    // passed.
    if (!failure || failure->timed_out) break;
  }
  ::freeaddrinfo(found);
  return failure;
}

}  // namespace quorvel::net
