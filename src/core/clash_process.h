#pragma once

// Cores left behind by an earlier run of the program hold the controller and
// proxy ports and make every start fail; they are stopped before a new one
// is spawned. Blocks on external tools (ps, kill): run it on a blocking worker.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quorvel::clash_process {

// Sends TERM to every orphaned core serving `data_dir` and `config` (the
// texts the core is started with). True when at least one was signalled.
// Does not wait for them to exit.
Result<bool> reap_orphans(std::string_view data_dir, std::string_view config);

// The ids, in listing order, of the orphaned cores that `ps -x -o ppid= -o
// pid= -o args=` shows running on `data_dir` and `config`.
std::vector<std::uint32_t> find_orphans(std::string_view ps_output, std::string_view data_dir,
                                        std::string_view config);

}  // namespace quorvel::clash_process
