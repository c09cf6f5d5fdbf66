#!/usr/bin/env bash
# Builds the Debian package from the release build (only what it holds, and
# the stand-in core the tests give the unpacked client), then tests it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
jobs="${QUORVEL_BUILD_JOBS:-$(nproc)}"

cmake --preset release >/dev/null
cmake --build --preset package -j "$jobs"
cmake --build --preset release -j "$jobs" --target standin_core
packages="$root/build/release/package"
rm -f "$packages"/*.deb
cpack --preset deb >/dev/null
debs=("$packages"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made no single package in $packages" >&2; exit 1; }

export QUORVEL_DEB="${debs[0]}"
export QUORVEL_STANDIN_CORE="$root/build/release/bin/resources/binaries/mihomo"
exec node --test --test-concurrency=1 tests/package/
