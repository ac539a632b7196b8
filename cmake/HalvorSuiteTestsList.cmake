# Run by halvor_suite_tests after a build: writes CTEST_FILE with the program's tests.
string(REPLACE "|" ";" per_case "${PER_CASE}")
string(REPLACE "|" ";" environment "${ENVIRONMENT}")

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()

# CTest's own argument quoting: backslash, quote and dollar escaped.
function(quoted out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "$" "\\$" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

string(JOIN ";" env_text ${environment})
quoted(workdir "${WORKING_DIRECTORY}")
quoted(program "${TEST_EXECUTABLE}")
quoted(launcher "${LAUNCHER}")
set(script "")
# A case's entry is reported as skipped when gtest skipped it. A suite's entry never is: one skipped
# case would hide the others' failures.
function(add_entry name filter skip_text)
  quoted(qname "${PREFIX}${name}")
  quoted(qfilter "--gtest_filter=${filter}")
  string(APPEND script "add_test(${qname} sh ${launcher} ${program} ${qfilter})\n"
    "set_tests_properties(${qname} PROPERTIES WORKING_DIRECTORY ${workdir}"
    " ENVIRONMENT \"${env_text}\"${skip_text}${cost_text})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()
set(cost_text "")
if(NOT COST STREQUAL "")
  set(cost_text " COST ${COST}")
endif()
set(skip_case " SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\"")

# A suite of more than CASES_PER_ENTRY cases is split into that many shards (gtest's own sharding
# over the suite's filter), so a suite of slow cases still spreads over the jobs.
function(add_suite suite count)
  if(count LESS_EQUAL CASES_PER_ENTRY)
    add_entry("${suite}" "${suite}.*" "")
  else()
    math(EXPR shards "(${count} + ${CASES_PER_ENTRY} - 1) / ${CASES_PER_ENTRY}")
    math(EXPR last "${shards} - 1")
    set(plain_env "${env_text}")
    foreach(index RANGE ${last})
      math(EXPR shown "${index} + 1")
      set(env_text "${plain_env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
      add_entry("${suite}[${shown}/${shards}]" "${suite}.*" "")
    endforeach()
  endif()
  set(script "${script}" PARENT_SCOPE)
endfunction()

# "Suite." lines, then "  Case" lines; typed and value-parameterized ones end in "  # ...".
string(REPLACE "\n" ";" lines "${listing}")
list(APPEND lines "END.")
set(suite "")
set(suite_per_case FALSE)
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    if(NOT suite STREQUAL "" AND NOT suite_per_case)
      add_suite("${suite}" ${count})
    endif()
    set(suite "${CMAKE_MATCH_1}")
    set(count 0)
    # A name in PER_CASE also stands for its instantiations ("Cases/Name", "Name/0").
    set(suite_per_case ${ALL_PER_CASE})
    foreach(name IN LISTS per_case)
      if(suite MATCHES "(^|/)${name}(/|$)")
        set(suite_per_case TRUE)
      endif()
    endforeach()
  elseif(line MATCHES "^  ([^ ]+)$")
    math(EXPR count "${count} + 1")
    if(suite_per_case)
      add_entry("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" "${skip_case}")
    endif()
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
