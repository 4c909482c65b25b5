# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): says which cases
# were skipped, and why, as ctest itself says only that they were.  Reads
# the reports in DIR that the cases of this run left there: GoogleTest's,
# one a case, and the others' NAME.skipped, which hold the reason.
file(GLOB_RECURSE reports "${DIR}/*.xml")
file(GLOB others "${DIR}/*.skipped")
set(said "")
foreach(report IN LISTS reports)
  file(READ "${report}" xml)
  # A skipped case's reason follows the place it was skipped at, on the
  # first line of its text.
  if(xml MATCHES "<testcase name=\"([^\"]*)\"[^>]* classname=\"([^\"]*)\">[^<]*<skipped [^>]*><!\\[CDATA\\[[^\n]*\n([^]]*)\\]\\]>")
    string(REPLACE "\n" " " reason "${CMAKE_MATCH_3}")
    string(APPEND said "  ${CMAKE_MATCH_2}.${CMAKE_MATCH_1}: ${reason}\n")
  endif()
endforeach()
foreach(other IN LISTS others)
  get_filename_component(name "${other}" NAME_WE)
  file(READ "${other}" reason)
  string(STRIP "${reason}" reason)
  string(APPEND said "  ${name}: ${reason}\n")
endforeach()
# On standard output, which ctest shows, where it hides standard error.
if(said)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "The tests skipped, and why:\n${said}")
endif()
