# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST, in
# CTestCustom.cmake.in): says which cases were skipped, and why, as ctest
# itself says only that they were.  Reads the reasons in DIR that the
# cases of this run left there, one file NAME.skipped a case, which holds
# "NAME: REASON".
file(GLOB reasons "${DIR}/*.skipped")
list(SORT reasons)
set(said "")
foreach(reason IN LISTS reasons)
  file(READ "${reason}" line)
  string(STRIP "${line}" line)
  string(APPEND said "  ${line}\n")
endforeach()
# On standard output, which ctest shows, where it hides standard error.
if(said)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "The tests skipped, and why:\n${said}")
endif()
