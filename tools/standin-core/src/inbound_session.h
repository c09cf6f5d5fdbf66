#pragma once

#include "connections.h"
#include "net.h"

namespace standin {

enum class InboundKind { Http, Socks5, Mixed };

// Serves one accepted client: handshake, direct dial of the target, relay.
void serve_inbound(Socket client, InboundKind kind, ConnectionRegistry& registry);

}  // namespace standin
