#!/usr/bin/env bash
# The advanced routing screen in the real Qt window under Xvfb with NODES nodes (default 10000); see
# proxies-screen.mjs. Hold the ports lock: flock /tmp/quorvel-ports.lock bench/proxies-screen.sh
# Usage: bench/proxies-screen.sh [NODES]   (QUORVEL_BIN defaults to the release build; QUORVEL_UI_DIST
# names a built front end to run in a copy of it instead of the one it carries)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="${QUORVEL_BIN:-$root/build/release/bin/quorvel}"
[[ -x "$app" ]] || { echo "build the release preset first: cmake --preset release && cmake --build --preset release"; exit 1; }
[[ -d "$root/tests/e2e/node_modules/playwright" ]] || { echo "install tests/e2e first: (cd tests/e2e && npm ci)"; exit 1; }
if [[ -n "${QUORVEL_UI_DIST:-}" ]]; then
  staged="$(mktemp -d)"
  trap 'rm -rf "$staged"' EXIT
  cp -r "$(dirname "$app")/." "$staged/"
  rm -rf "$staged/resources/ui"
  cp -r "$QUORVEL_UI_DIST" "$staged/resources/ui"
  app="$staged/$(basename "$app")"
fi
QUORVEL_BIN="$app" xvfb-run -a -s "-screen 0 1280x800x24" node "$root/bench/proxies-screen.mjs" "$@"
