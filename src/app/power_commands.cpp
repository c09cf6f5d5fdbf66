#include "app/power_commands.h"

#include "context/command_table.h"
#include "power/power_monitor.h"

namespace quorvel {

void register_power_commands(CommandTable& table, PowerMonitor& monitor) {
  // Declared record: its keys keep their declared order in the answer.
  table.add("get_power_status", [&monitor]() -> Result<nlohmann::ordered_json> {
    PowerReading reading = monitor.readings().sample();
    if (!reading) return reading.error();
    return nlohmann::ordered_json(*reading);
  });
}

}  // namespace quorvel
