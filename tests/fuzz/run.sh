#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz/*_fuzz.cpp) with libFuzzer and the
# sanitizers, then runs each for SECONDS (default 30) on a copy of its seed
# corpus. The targets link the back end, so they are built with clang in a
# build folder of their own, where Ninja and ccache keep earlier work. Needs
# the Debian packages clang and libclang-rt-14-dev. Exits non-zero when a
# target finds a crash, after running the others; the input that caused it is
# kept in build/fuzz/artifacts.
set -euo pipefail
seconds="${1:-30}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/fuzz"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE= "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DQUORVEL_BUILD_FUZZERS=ON -DQUORVEL_BUILD_UI=OFF -DQUORVEL_BUILD_SHELL=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF >/dev/null
names=()
for source in "$root"/tests/fuzz/*_fuzz.cpp; do names+=("$(basename "$source" _fuzz.cpp)"); done
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${names[@]/%/_fuzz}"
mkdir -p "$build/artifacts"

# The commands target runs in a network namespace of its own when the system
# allows one, so no host or address the fuzzer makes up is reached.
isolated=()
if unshare --net --map-root-user ip link set lo up 2>/dev/null; then
  isolated=(unshare --net --map-root-user sh -c 'ip link set lo up && exec "$@"' isolated)
else
  echo "no network namespace available: the commands target shares the machine's network"
fi

run() {
  local name="$1"; shift
  local options=(-max_total_time="$seconds" -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-")
  # A target whose syntax mutation rarely finds has a dictionary of its tokens.
  if [[ -f "$root/tests/fuzz/$name.dict" ]]; then options+=(-dict="$root/tests/fuzz/$name.dict"); fi
  mkdir -p "$work/corpus-$name"
  cp "$root/tests/fuzz/corpus/$name/"* "$work/corpus-$name/"
  echo "fuzzing $name for ${seconds}s"
  (cd "$work" && TMPDIR="$work" "$@" "$build/tests/fuzz/${name}_fuzz" "${options[@]}" "corpus-$name")
}

failed=()
for name in "${names[@]}"; do
  wrapper=()
  if [[ "$name" == commands ]]; then wrapper=("${isolated[@]}"); fi
  run "$name" "${wrapper[@]}" || failed+=("$name")
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "crashes found by: ${failed[*]}"
  exit 1
fi
