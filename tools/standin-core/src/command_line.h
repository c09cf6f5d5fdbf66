#pragma once

#include <string>

#include "result.h"

namespace standin {

struct CommandLine {
  bool check_only = false;
  std::string home_dir;     // absolute
  std::string config_file;  // absolute
};

// Accepts -d DIR, -f FILE and -t, also written as -d=DIR or --d DIR.
Result<CommandLine> parse_command_line(int argc, const char* const* argv);

}  // namespace standin
