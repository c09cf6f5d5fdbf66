/*
 * Runs an accept loop on its own thread and starts a detached thread for each connection.
 * Destruction stops and joins the accept loop but doesn't wait for handlers still running.
 */
#include "tcp_listener.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace standin {

Result<std::unique_ptr<TcpListener>> TcpListener::open(const Endpoint& at, Handler handler) {
  auto socket = listen_tcp(at);
  if (!socket.ok()) return socket.error();
  return std::unique_ptr<TcpListener>(new TcpListener(std::move(socket).value(), std::move(handler)));
}

// The thread starts inside the initialiser list and uses the other two members, so thread_ must
// stay declared last.
TcpListener::TcpListener(Socket socket, Handler handler)
    : socket_(std::move(socket)), handler_(std::move(handler)), thread_([this] { accept_loop(); }) {}

// shutdown() wakes the blocked accept(); the descriptor is closed only after the thread left it.
TcpListener::~TcpListener() {
  ::shutdown(socket_.fd(), SHUT_RDWR);
  thread_.join();
}

void TcpListener::accept_loop() {
  for (;;) {
    const int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      std::thread(handler_, Socket(fd)).detach();
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // The connection is still queued, so retrying at once would spin until descriptors or memory
      // come free.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    return;
  }
}

}  // namespace standin
