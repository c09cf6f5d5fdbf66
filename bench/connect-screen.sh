#!/usr/bin/env bash
# The connect screen in the real Qt window under Xvfb with NODES nodes (default 10000); see
# connect-screen.mjs. Hold the ports lock: flock /tmp/quorvel-ports.lock bench/connect-screen.sh
# Usage: bench/connect-screen.sh [NODES]   (QUORVEL_BIN defaults to the release build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="${QUORVEL_BIN:-$root/build/release/bin/quorvel}"
[[ -x "$app" ]] || { echo "build the release preset first: cmake --preset release && cmake --build --preset release"; exit 1; }
[[ -d "$root/tests/e2e/node_modules/playwright" ]] || { echo "install tests/e2e first: (cd tests/e2e && npm ci)"; exit 1; }
QUORVEL_BIN="$app" exec xvfb-run -a -s "-screen 0 1280x800x24" node "$root/bench/connect-screen.mjs" "$@"
