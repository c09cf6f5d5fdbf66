/*
 * Wraps POSIX TCP sockets and address text for the rest of the program. Text is parsed into an
 * Endpoint, which resolve() turns into socket addresses for listening or dialling; the outcome is
 * a Socket that closes its descriptor when destroyed. Failures come back as values, and the send
 * and receive helpers hide partial transfers and interrupted calls. Those helpers expect a
 * blocking descriptor, which is why dial_tcp switches its socket back before returning it.
 */
#include "net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

namespace standin {
namespace {

using AddressList = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;

Result<AddressList> resolve(const Endpoint& at, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(at.port);
  // An empty host is passed as null, which means the wildcard address with AI_PASSIVE and loopback
  // without it.
  const int rc = ::getaddrinfo(at.host.empty() ? nullptr : at.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) return Error{"lookup " + at.host + ": " + ::gai_strerror(rc)};
  return AddressList(found, ::freeaddrinfo);
}

std::string address_text(const sockaddr_storage& address) {
  // Stays an empty string for a family other than IPv4 and IPv6.
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
  }
  return text;
}

uint16_t address_port(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

}  // namespace

bool parse_port(std::string_view text, uint16_t& port) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so end must reach the end of the text: "80x" parses
  // as 80 but is refused. port is written only on success.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  // A self-move would otherwise close the descriptor it is meant to keep. The source is set to -1
  // so that its destructor closes nothing.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Endpoint::text() const {
  // A colon in the host marks IPv6: "::1" with port 80 prints as "[::1]:80", a form
  // parse_authority can read back.
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Result<Endpoint> parse_authority(std::string_view text, std::optional<uint16_t> default_port) {
  const Error invalid{"invalid address: " + std::string(text)};
  Endpoint out;
  std::string_view port_part;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return invalid;
    // For "[::1]:443" the bracket closes at index 4, so the host is the 3 characters from index 1
    // and port_part is ":443".
    out.host = std::string(text.substr(1, close - 1));
    port_part = text.substr(close + 1);
  } else {
    const auto colon = text.rfind(':');
    if (colon != std::string_view::npos && text.find(':') != colon) return invalid;  // IPv6 needs brackets
    // Without a colon the position is npos and substr takes the whole text. ":9090" is accepted
    // with an empty host.
    out.host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) port_part = text.substr(colon);
  }
  // port_part keeps its colon, which tells "host" from "host:". The first takes the default port
  // if there is one; the second fails in parse_port on empty text.
  if (port_part.empty()) {
    if (!default_port) return invalid;
    out.port = *default_port;
  } else if (port_part.front() != ':' || !parse_port(port_part.substr(1), out.port)) {
    return invalid;
  }
  return out;
}

Result<Endpoint> parse_endpoint(std::string_view text) {
  return parse_authority(text, std::nullopt);
}

Result<Socket> listen_tcp(const Endpoint& at) {
  auto addresses = resolve(at, AI_PASSIVE);
  if (!addresses.ok()) return addresses.error();
  // Only the first resolved address is used, whereas dial_tcp goes through the list.
  const addrinfo* address = addresses.value().get();
  Socket socket(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
  if (socket.fd() < 0) return Error{std::string("socket: ") + std::strerror(errno)};
  // SO_REUSEADDR has to be set before bind; it lets a reopened listener take a port whose old
  // connections are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(socket.fd(), address->ai_addr, address->ai_addrlen) != 0 || ::listen(socket.fd(), 128) != 0) {
    return Error{"listen tcp " + at.text() + ": " + std::strerror(errno)};
  }
  return socket;
}

Result<Socket, DialError> dial_tcp(const Endpoint& target, std::chrono::milliseconds timeout) {
  // Set before the lookup, so time spent there shortens what is left for connecting, and all
  // addresses share the one deadline.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto addresses = resolve(target, 0);
  // The first field tells a timeout (true) from other failures (false).
  if (!addresses.ok()) return DialError{false, addresses.error().message};

  std::string last_error = "no address";
  for (const addrinfo* address = addresses.value().get(); address != nullptr; address = address->ai_next) {
    // Non-blocking, so connect returns at once with EINPROGRESS and poll can bound the wait.
    Socket socket(
        ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol));
    if (socket.fd() < 0) {
      last_error = std::strerror(errno);
      continue;
    }
    int error = 0;
    if (::connect(socket.fd(), address->ai_addr, address->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last_error = std::strerror(errno);
        continue;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd waiting{socket.fd(), POLLOUT, 0};
      // poll takes a negative timeout as "wait for ever", so a spent deadline skips the call and
      // counts as a timeout.
      const int ready = left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
      // Returns instead of trying the next address, because the shared deadline is used up.
      if (ready == 0) return DialError{true, "dial tcp " + target.text() + ": i/o timeout"};
      // poll also wakes for a failed connect; SO_ERROR holds the real outcome, with 0 for success.
      socklen_t length = sizeof error;
      ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length);
      if (ready < 0) error = errno;
    }
    if (error != 0) {
      last_error = std::strerror(error);
      continue;
    }
    ::fcntl(socket.fd(), F_SETFL, ::fcntl(socket.fd(), F_GETFL) & ~O_NONBLOCK);
    return socket;
  }
  return DialError{false, "dial tcp " + target.text() + ": " + last_error};
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a closed peer show up as a failed send instead of raising SIGPIPE.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool recv_exact(int fd, char* buffer, size_t size) {
  size_t received = 0;
  while (received < size) {
    const ssize_t n = ::recv(fd, buffer + received, size - received, 0);
    if (n < 0 && errno == EINTR) continue;
    // Covers a peer that closed early as well as errors and timeouts. The buffer may be partly
    // filled, so its contents count only when true is returned.
    if (n <= 0) return false;
    received += static_cast<size_t>(n);
  }
  return true;
}

void set_receive_timeout(int fd, std::chrono::seconds timeout) {
  // A zero timeout means recv waits without limit.
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count());
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

Endpoint peer_endpoint(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // A peer that has already gone gives an empty Endpoint, so the caller needs no error path.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return Endpoint{address_text(address), address_port(address)};
}

}  // namespace standin
