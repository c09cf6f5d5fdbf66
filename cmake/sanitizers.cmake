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

# Programs that load Qt WebEngine: see tests/sanitizers/qt_program_options.cpp.
# LOADS_GL_DRIVER for those whose platform loads a display's GL driver.
find_file(QUORVEL_GL_DRIVER swrast_dri.so PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri NO_DEFAULT_PATH)
function(quorvel_sanitize_qt_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LOADS_GL_DRIVER" "" "")
  if(QUORVEL_SANITIZE MATCHES "address")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/sanitizers/qt_program_options.cpp)
    if(arg_LOADS_GL_DRIVER)
      target_compile_definitions(${target} PRIVATE QUORVEL_GL_DRIVER="${QUORVEL_GL_DRIVER}")
    endif()
  endif()
endfunction()
