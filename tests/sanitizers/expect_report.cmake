# Passes when PROGRAM, run with FAULT, prints REPORT and exits with a failure.
# The report must reach this script, so a log_path in the options is dropped.
foreach(options ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS)
  string(REGEX REPLACE "(^|:)log_path=[^:]*" "" value "$ENV{${options}}")
  set(ENV{${options}} "${value}")
endforeach()
execute_process(COMMAND ${PROGRAM} ${FAULT} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0 OR NOT output MATCHES "${REPORT}")
  message(FATAL_ERROR "expected a failure with \"${REPORT}\", got exit ${result}:\n${output}")
endif()
