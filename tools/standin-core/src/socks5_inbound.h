#pragma once

#include "proxy_request.h"
#include "result.h"

namespace standin {

// Reads a SOCKS5 greeting (no authentication) and a CONNECT request.
// On failure the client already got its error answer.
Result<ProxyRequest> read_socks5_request(int client_fd);

}  // namespace standin
