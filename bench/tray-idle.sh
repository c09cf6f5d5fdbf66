#!/usr/bin/env bash
# Idle CPU of the connected client with the rate display on: the back end
# (tray model, rate stream, node-list timer, watchdog) signed in to the demo
# service with NODES nodes, connected, sampled over SECONDS (default 120,
# which includes two node-list refreshes). Prints the share of one core.
# Usage: bench/tray-idle.sh [NODES] [SECONDS]   (release build, see README)
set -euo pipefail
nodes="${1:-12}"
seconds="${2:-120}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="$root/build/release/bin/quorvel"
[[ -x "$app" ]] || { echo "build the release preset first: cmake --preset release && cmake --build --preset release"; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

node "$root/tools/demo-service/server.mjs" --port 0 --nodes "$nodes" \
  --write-client-config "$work/service.json" >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [[ -s "$work/service.json" ]] && break; sleep 0.1; done

port=$((20000 + RANDOM % 20000))
token="$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')"
QUORVEL_DATA_DIR="$work/data" QUORVEL_SERVICE_CONFIG="$work/service.json" QUORVEL_SYSTEM_PROXY=none \
  QUORVEL_BRIDGE_TOKEN="$token" "$app" --headless --dev-bridge "$port" >"$work/client.log" 2>&1 &
client=$!
pids+=("$client")

invoke() {
  curl -sf -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    --data "${2:-{\}}" "http://127.0.0.1:$port/invoke/$1" >/dev/null
}
for _ in $(seq 300); do invoke get_app_config && break; sleep 0.1; done
invoke init_app
invoke discover_and_bootstrap
invoke login '{"username":"demo@quorvel.test","password":"quorvel-demo"}'
invoke set_system_proxy '{"enabled":true}'
sleep 5  # the first node list and the rate stream settle

ticks() { awk '{print $14 + $15}' "/proc/$client/stat"; }
start="$(ticks)"
sleep "$seconds"
used="$(( $(ticks) - start ))"
awk -v used="$used" -v hz="$(getconf CLK_TCK)" -v s="$seconds" -v n="$nodes" \
  'BEGIN { printf "%d nodes: %.3f%% of one core over %d s (%d ticks)\n", n, 100 * used / hz / s, s, used }'
