# Builds every target defined after this point (the back end, the shell, the
# stand-in core, tests, benchmarks) with the sanitizers in QUORVEL_SANITIZE,
# e.g. "address,undefined" or "thread". Any undefined behaviour stops the
# program, so a report always fails the test that caused it.
set(QUORVEL_SANITIZE "" CACHE STRING "Sanitizers for our code, comma-separated (address,undefined or thread)")
if(QUORVEL_SANITIZE)
  set(quorvel_sanitizer_flags -fsanitize=${QUORVEL_SANITIZE} -fno-omit-frame-pointer)
  if(QUORVEL_SANITIZE MATCHES "undefined")
    list(APPEND quorvel_sanitizer_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${quorvel_sanitizer_flags})
  add_link_options(${quorvel_sanitizer_flags})
endif()

# Programs that load Qt WebEngine: see tests/sanitizers/webengine_asan_options.cpp.
function(quorvel_sanitize_webengine_program target)
  if(QUORVEL_SANITIZE MATCHES "address")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/sanitizers/webengine_asan_options.cpp)
  endif()
endfunction()
