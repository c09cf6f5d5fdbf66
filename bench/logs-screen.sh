#!/usr/bin/env bash
# The logs screen in the real Qt window under Xvfb, full at 1,000 entries, while the core writes
# LINES lines a second (default 200); see logs-screen.mjs. Hold the ports lock:
# flock /tmp/quorvel-ports.lock bench/logs-screen.sh [LINES] [SECONDS]
# (QUORVEL_BIN defaults to the release build, whose bundled stand-in core is the one that writes)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="${QUORVEL_BIN:-$root/build/release/bin/quorvel}"
[[ -x "$app" ]] || { echo "build the release preset first: cmake --preset release && cmake --build --preset release"; exit 1; }
[[ -d "$root/tests/e2e/node_modules/playwright" ]] || { echo "install tests/e2e first: (cd tests/e2e && npm ci)"; exit 1; }
QUORVEL_BIN="$app" exec xvfb-run -a -s "-screen 0 1280x800x24" node "$root/bench/logs-screen.mjs" "$@"
