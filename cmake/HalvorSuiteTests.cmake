# CTest entries for a GoogleTest program: one per test suite, or per few cases of a bigger suite, so
# cases share a process and its start-up. Registering every case alone started some 900 processes,
# and starting them cost more than the tests ran. A suite of more than CASES_PER_ENTRY (default 6)
# cases is split with gtest's sharding, so a suite of slow cases still spreads over the jobs.
# Suites named in PER_CASE, or all with ALL_PER_CASE, keep one entry per case: cases that each run
# for seconds, and cases that may be skipped, which CTest then reports as skipped.
#
#   halvor_suite_tests(<target> PREFIX <name> [PER_CASE <suite>...] [ALL_PER_CASE]
#                      [CASES_PER_ENTRY <n>] [COST <n>] [WORKING_DIRECTORY <dir>]
#                      [ENVIRONMENT <var=value>...])
#
# COST puts the program's entries ahead of cheaper ones while CTest has no timings of its own yet
# (a clean build), so long cases do not start last. Each entry runs through HALVOR_TEST_LAUNCHER, in
# an empty folder of its own that it must leave empty; WORKING_DIRECTORY is where the list is read.
#
# The list is read from the program after each build (--gtest_list_tests), as gtest_discover_tests
# does, so a new TEST joins without a change here.
set(HALVOR_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/HalvorSuiteTestsList.cmake)

function(halvor_suite_tests target)
  cmake_parse_arguments(ARG "ALL_PER_CASE" "PREFIX;WORKING_DIRECTORY;CASES_PER_ENTRY;COST" "PER_CASE;ENVIRONMENT" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT ARG_CASES_PER_ENTRY)
    set(ARG_CASES_PER_ENTRY 6)
  endif()
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  # Lists are passed joined by '|', so a ';' inside an environment value survives the command line.
  string(REPLACE ";" "|" per_case "${ARG_PER_CASE}")
  string(REPLACE ";" "|" environment "${ARG_ENVIRONMENT}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "CTEST_FILE=${ctest_file}"
      -D "PREFIX=${ARG_PREFIX}"
      -D "PER_CASE=${per_case}"
      -D "ALL_PER_CASE=${ARG_ALL_PER_CASE}"
      -D "CASES_PER_ENTRY=${ARG_CASES_PER_ENTRY}"
      -D "COST=${ARG_COST}"
      -D "WORKING_DIRECTORY=${ARG_WORKING_DIRECTORY}"
      -D "ENVIRONMENT=${environment}"
      -D "LAUNCHER=${HALVOR_TEST_LAUNCHER}"
      -P ${HALVOR_SUITE_TESTS_SCRIPT}
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  # A change to the list script relinks the program, which writes the list again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${HALVOR_SUITE_TESTS_SCRIPT} ${HALVOR_TEST_LAUNCHER})
  file(WRITE ${include_file}
    "if(EXISTS \"${ctest_file}\")\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
