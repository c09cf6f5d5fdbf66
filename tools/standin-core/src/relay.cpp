/*
 * Runs both directions of a connection in one thread, waiting with poll and sharing one buffer.
 * Each chunk is sent in full before the next read, and only then counted. The function returns
 * once both directions have ended or a socket call fails; it does not close the descriptors, which
 * stay with the caller.
 */
#include "relay.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace standin {

void relay(int client_fd, int remote_fd, TrackedConnection& connection) {
  struct Direction {
    int from;
    int to;
    bool open;
    bool upstream;
  };
  std::array<Direction, 2> directions{{{client_fd, remote_fd, true, true}, {remote_fd, client_fd, true, false}}};
  std::array<char, 32 * 1024> buffer{};

  while (directions[0].open || directions[1].open) {
    std::array<pollfd, 2> waiting{};
    for (size_t i = 0; i < directions.size(); ++i) {
      // poll ignores negative descriptors and reports no events for them. Without this, a
      // direction that has ended would keep waking the loop.
      waiting[i] = {directions[i].open ? directions[i].from : -1, POLLIN, 0};
    }
    if (::poll(waiting.data(), waiting.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (size_t i = 0; i < directions.size(); ++i) {
      Direction& direction = directions[i];
      // Any event leads to recv, since poll also reports hang-ups and errors that were not asked
      // for, and recv then returns the end or the error.
      if (!direction.open || waiting[i].revents == 0) continue;
      const ssize_t n = ::recv(direction.from, buffer.data(), buffer.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;
      if (n == 0) {
        // Half-close: pass the end of this direction on and keep the other one running.
        direction.open = false;
        ::shutdown(direction.to, SHUT_WR);
        continue;
      }
      if (!send_all(direction.to, std::string_view(buffer.data(), static_cast<size_t>(n)))) return;
      if (direction.upstream) {
        connection.count_up(static_cast<uint64_t>(n));
      } else {
        connection.count_down(static_cast<uint64_t>(n));
      }
    }
  }
}

}  // namespace standin
