#pragma once

#include "proxy_request.h"
#include "result.h"

namespace standin {

// Reads a CONNECT or an absolute-URI request. On failure the client already got its error answer.
Result<ProxyRequest> read_http_request(int client_fd);

}  // namespace standin
