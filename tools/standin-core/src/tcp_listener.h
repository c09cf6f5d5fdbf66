#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "net.h"
#include "result.h"

namespace standin {

// Accepts connections on one address and hands each to its own thread until destroyed.
class TcpListener {
 public:
  using Handler = std::function<void(Socket)>;

  static Result<std::unique_ptr<TcpListener>> open(const Endpoint& at, Handler handler);
  ~TcpListener();

  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

 private:
  TcpListener(Socket socket, Handler handler);
  void accept_loop();

  Socket socket_;
  Handler handler_;
  std::thread thread_;
};

}  // namespace standin
