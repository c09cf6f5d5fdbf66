/*
 * Maps the argument list to one launch mode and holds the help and version texts. Flags are found
 * at any position in the list, and nothing is rejected or removed here.
 */
#include "command_line.h"

#include <algorithm>

#include "util/version.h"

namespace quorvel::shell {
namespace {

// Compares whole arguments exactly, so --version=1 does not match --version; an empty list gives
// false.
bool has_any(const std::vector<std::string>& args, std::initializer_list<std::string_view> wanted) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
    return std::find(wanted.begin(), wanted.end(), arg) != wanted.end();
  });
}

}  // namespace

// The order of the tests sets the precedence: --headless together with --help gives help. A list
// with none of these flags, such as --autostart or a Qt option alone, falls through to window.
LaunchMode launch_mode(const std::vector<std::string>& args) {
  if (has_any(args, {"--help", "-h"})) return LaunchMode::help;
  if (has_any(args, {"--version"})) return LaunchMode::version;
  if (has_any(args, {"--headless"})) return LaunchMode::headless;
  return LaunchMode::window;
}

std::string usage_text() {
  return "Usage: quorvel [--autostart] [Qt options]\n"
         "       quorvel --headless [--dev-bridge PORT] [--autostart]\n"
         "\n"
         "Quorvel, a tray client for a subscription proxy service.\n"
         "\n"
         "  --autostart        start hidden in the tray, as at login\n"
         "  --headless         run without a window or tray (no display needed)\n"
         "  --dev-bridge PORT  with --headless: serve the command bridge on 127.0.0.1:PORT;\n"
         "                     needs QUORVEL_BRIDGE_TOKEN of at least 32 characters\n"
         "  -h, --help         show this help and exit\n"
         "  --version          show the version and exit\n"
         "\n"
         "Qt's own options (-platform, -display, -style, ...) are passed on to Qt.\n";
}

std::string version_text() { return std::string("quorvel ") + kAppVersion + "\n"; }

}  // namespace quorvel::shell
