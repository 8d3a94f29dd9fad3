# Run as a script (cmake -P) after a GoogleTest program is linked: lists its test suites and
# writes a CTest file that adds one test per suite, named <NAME>.<suite>, running the suite's
# cases in one process (--gtest_filter=<suite>.*). A process per case paid the program's
# start, its sanitizers' set-up and end, and the suite's shared set-up again for every case,
# which took most of a test run's time.
#
# Variables: PROGRAM (the program's path), NAME (its target's name), WORKING_DIR, OUTPUT (the
# CTest file), PROPERTIES_FILE (a CMake file setting `properties`, the tests' property list),
# TIMEOUT (for the listing, in seconds).
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT ${TIMEOUT}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

include("${PROPERTIES_FILE}")

# The listing: a suite's name at the start of a line, ending in "." (a parameterised one
# followed by "  # TypeParam = ..."), then its cases indented by two blanks.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(content "")
macro(add_suite)
  if(NOT suite STREQUAL "" AND cases GREATER 0)
    # COST: the bigger suites start first, so that none is left to run alone at the end.
    string(APPEND content
      "add_test([==[${NAME}.${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${NAME}.${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] COST ${cases} ${properties})\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    add_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(cases 0)
  elseif(line MATCHES "^  ([^ #]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
    math(EXPR cases "${cases} + 1")
  endif()
endforeach()
add_suite()
file(WRITE "${OUTPUT}" "${content}")
