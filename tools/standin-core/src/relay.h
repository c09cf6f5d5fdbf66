#pragma once

#include "connections.h"

namespace standin {

// Copies bytes both ways until both sides finished or the connection is shut down.
void relay(int client_fd, int remote_fd, TrackedConnection& connection);

}  // namespace standin
