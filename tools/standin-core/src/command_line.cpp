/*
 * Reads the arguments from left to right, stops at the first bad one with an Error, and turns the
 * collected paths into absolute ones at the end. A repeated -d or -f overrides the earlier one.
 */
#include "command_line.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

namespace standin {
namespace {

// Works on the text of the path and the current directory, so the path need not exist.
std::string absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

std::string default_home() {
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.config/mihomo";
}

}  // namespace

Result<CommandLine> parse_command_line(int argc, const char* const* argv) {
  CommandLine parsed;
  std::optional<std::string> home;
  std::optional<std::string> file;

  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // The size check also makes reading arg[1] below valid; a lone "-" is refused here.
    if (arg.size() < 2 || arg[0] != '-') return Error{"unexpected argument: " + std::string(arg)};
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    std::optional<std::string> inline_value;
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      // Splits at the first "=", so -d=/a=b gives the value "/a=b".
      inline_value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }

    if (name == "t") {
      if (inline_value) return Error{"flag -t takes no value"};
      parsed.check_only = true;
      continue;
    }
    if (name != "d" && name != "f") return Error{"unknown flag: " + std::string(arg)};
    if (!inline_value) {
      if (i + 1 >= argc) return Error{"missing value for -" + std::string(name)};
      // The next argument is taken as it stands, even with a leading dash: "-d -t" sets the
      // directory to "-t".
      inline_value = argv[++i];
    }
    (name == "d" ? home : file) = *inline_value;
  }

  parsed.home_dir = absolute(home.value_or(default_home()));
  // The default file depends on home_dir, which must be settled first.
  parsed.config_file = file ? absolute(*file) : parsed.home_dir + "/config.yaml";
  return parsed;
}

}  // namespace standin
