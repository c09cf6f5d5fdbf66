#pragma once

#include <atomic>

namespace quorvel {

// Whether the tray shows live rates; on at every start, never persisted.
extern std::atomic<bool> TRAFFIC_DISPLAY;

}  // namespace quorvel
