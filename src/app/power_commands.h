#pragma once

namespace quorvel {

class CommandTable;
class PowerMonitor;

// Registers `get_power_status`, answered by a fresh sample of `monitor`.
void register_power_commands(CommandTable& table, PowerMonitor& monitor);

}  // namespace quorvel
