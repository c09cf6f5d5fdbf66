/*
 * Defines the process-wide rate switch, atomic so threads need no lock.
 */
#include "tray/traffic_display.h"

namespace quorvel {

std::atomic<bool> TRAFFIC_DISPLAY{true};

}  // namespace quorvel
