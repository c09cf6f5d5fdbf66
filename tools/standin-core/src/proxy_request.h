#pragma once

#include <string>

#include "net.h"

namespace standin {

// What a client asked an inbound listener for, once its handshake is read.
struct ProxyRequest {
  Endpoint target;
  std::string type;               // "HTTP", "HTTPS" or "Socks5"
  std::string upstream_preamble;  // bytes for the target before relaying starts
  std::string success_reply;      // for the client once the target answered
  std::string failure_reply;      // for the client when the target cannot be reached
};

}  // namespace standin
