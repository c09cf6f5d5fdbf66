#!/usr/bin/env bash
# Runs the Qt window and tray smoke tests under a virtual display.
# QUORVEL_BIN: the program to test (default: build/debug/bin/quorvel).
set -euo pipefail
e2e="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="$(cd "$e2e/../.." && pwd)"
export QUORVEL_BIN="${QUORVEL_BIN:-$root/build/debug/bin/quorvel}"
cd "$e2e"
# Without -noreset the server resets whenever its last client leaves, and a
# client connecting during the reset (the tray host after the window tests)
# fails to open the display.
exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" npx playwright test -c smoke/playwright.config.ts "$@"
