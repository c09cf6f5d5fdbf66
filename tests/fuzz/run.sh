#!/usr/bin/env bash
# Builds each fuzz target with libFuzzer and the sanitizers, then runs it for
# SECONDS (default 30) on a copy of its seed corpus. Needs the Debian packages
# clang and libclang-rt-14-dev. Exits non-zero when a target finds a crash.
set -euo pipefail
seconds="${1:-30}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The build normally generates these headers; the fuzz builds make their own.
mkdir -p "$work/generated/util"
printf '#pragma once\nnamespace quorvel { inline constexpr const char* kAppVersion = "0.0.0-fuzz"; }\n' \
  >"$work/generated/util/version.h"
printf 'include("%s")\nquorvel_embed_service_config("%s" "%s")\n' \
  "$root/cmake/embed_service_config.cmake" "$root/resources/service-config.json" \
  "$work/generated/service/embedded_service_config.h" >"$work/embed.cmake"
cmake -P "$work/embed.cmake"

flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root/src" -I"$work/generated")
wire_sources=("$root/src/service/rc4.cpp" "$root/src/service/models.cpp")
relay_sources=("${wire_sources[@]}" "$root/src/service/discovery.cpp" "$root/src/service/service_config.cpp"
               "$root/src/service/obfuscate.cpp" "$root/src/util/user_agent.cpp" "$root/src/util/utf8.cpp"
               "$root/src/util/http.cpp" "$root/src/util/log.cpp" "$root/src/util/files.cpp")
relay_libs=(-lcurl -lspdlog -lfmt)
yaml_sources=("$root/src/util/yaml_document.cpp" "$root/src/util/yaml_parse.cpp" "$root/src/util/yaml_dump.cpp"
              "$root/src/util/yaml_scalar.cpp" "$root/src/util/yaml_resolver.cpp" "$root/src/util/utf8.cpp"
              "$root/src/proxy/selection_model.cpp")
yaml_libs=(-lyaml -lsimdjson)

build() {
  local name="$1"; shift
  echo "building $name"
  clang++ "${flags[@]}" "$root/tests/fuzz/${name}_fuzz.cpp" "$@" -o "$work/$name"
}

run() {
  local name="$1"
  local options=(-max_total_time="$seconds" -max_len=4096 -print_final_stats=1)
  # A target whose syntax mutation rarely finds has a dictionary of its tokens.
  if [[ -f "$root/tests/fuzz/$name.dict" ]]; then options+=(-dict="$root/tests/fuzz/$name.dict"); fi
  mkdir -p "$work/corpus-$name"
  cp "$root/tests/fuzz/corpus/$name/"* "$work/corpus-$name/"
  echo "fuzzing $name for ${seconds}s"
  (cd "$work" && "./$name" "${options[@]}" "corpus-$name")
}

build envelope "${wire_sources[@]}"
build relay "${relay_sources[@]}" "${relay_libs[@]}"
build yaml "${yaml_sources[@]}" "${yaml_libs[@]}"
run envelope
run relay
run yaml
