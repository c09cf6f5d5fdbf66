#pragma once

namespace quorvel::shell {

// Qt aborts with a core dump when no platform plugin can open a display.
// Between these two calls (around building the application object) Qt's
// messages are held back; a fatal one ends the process with a single line on
// standard error and exit status 1. The end hands held messages on as usual.
void begin_platform_start();
void end_platform_start();

}  // namespace quorvel::shell
