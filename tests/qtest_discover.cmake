# Writes CTEST_FILE with one add_test per test function of the Qt Test program
# TEST_EXECUTABLE, as its -functions option lists them.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(COMMAND ${TEST_EXECUTABLE} -functions
  WORKING_DIRECTORY ${TEST_WORKING_DIR}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} -functions failed (${result}):\n${listing}")
endif()

set(content "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    set(function ${CMAKE_MATCH_1})
    set(name ${TEST_TARGET}.${function})
    string(APPEND content
      "add_test([=[${name}]=] [=[${TEST_EXECUTABLE}]=] [=[${function}]=])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${TEST_WORKING_DIR}]=]"
      " ENVIRONMENT [=[QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0]=])\n")
  endif()
endforeach()
if(content STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} listed no test functions:\n${listing}")
endif()
file(WRITE ${CTEST_FILE} "${content}")
