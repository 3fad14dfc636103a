# Configures the tree into a scratch folder with the options given in QV_CHECK_OPTIONS
# (a ';' list) and fails when the configure fails. Run with cmake -P by the CTest test
# configure_without_benchmarks; builds nothing.
if(NOT QV_CHECK_SOURCE OR NOT QV_CHECK_BINARY)
  message(FATAL_ERROR "QV_CHECK_SOURCE and QV_CHECK_BINARY are required")
endif()
file(REMOVE_RECURSE ${QV_CHECK_BINARY})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${QV_CHECK_SOURCE} -B ${QV_CHECK_BINARY} -G ${QV_CHECK_GENERATOR} ${QV_CHECK_OPTIONS}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
file(REMOVE_RECURSE ${QV_CHECK_BINARY})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Configure with ${QV_CHECK_OPTIONS} failed:\n${output}")
endif()
