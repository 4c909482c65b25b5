# Makes in BINARY the files that the Debian package holds beside the
# program, from those in SOURCE: the manual page compressed; the changelog,
# in Debian's form, from NEWS.md, compressed; and the copyright file, in
# Debian's machine-readable form, from LICENSE.  gzip -n keeps no name or
# time in what it makes, so that they are the same bytes on every build.
# Run by the build of the Debian package (cmake/package.cmake).

function(compress from to)
  execute_process(COMMAND ${GZIP} -9nc ${from} OUTPUT_FILE ${to} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${from}")
  endif()
endfunction()

compress(${BINARY}/zel.generator.1 ${BINARY}/zel.generator.1.gz)

# NEWS.md gives each version as "## VERSION (YYYY-MM-DD)", then its items,
# "- ...", an item's later lines indented.
file(STRINGS ${SOURCE}/NEWS.md news)
set(changelog "")
set(entry "")
foreach(line IN LISTS news)
  if(line MATCHES "^## ([^ ]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)")
    if(NOT entry STREQUAL "")
      string(APPEND changelog "${entry}\n -- ${MAINTAINER}  ${date}\n\n")
    endif()
    set(version ${CMAKE_MATCH_1})
    set(day ${CMAKE_MATCH_2})
    # The day of the version as Debian writes it, "Sat, 02 Jan 2027 ...".
    execute_process(COMMAND date --utc --rfc-email --date=${day} OUTPUT_VARIABLE date
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(entry "zel.generator (${version}) unstable; urgency=medium\n\n")
  elseif(line MATCHES "^- (.*)")
    string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  +(.*)" AND NOT entry STREQUAL "")
    string(APPEND entry "    ${CMAKE_MATCH_1}\n")
  elseif(line STREQUAL "" AND NOT entry STREQUAL "" AND NOT entry MATCHES "\n\n$")
    string(APPEND entry "\n")
  endif()
endforeach()
if(NOT entry STREQUAL "")
  string(REGEX REPLACE "\n+$" "\n" entry "${entry}")
  string(APPEND changelog "${entry}\n -- ${MAINTAINER}  ${date}\n")
endif()
file(WRITE ${BINARY}/changelog "${changelog}")
compress(${BINARY}/changelog ${BINARY}/changelog.gz)

# The license, each line of it indented by one blank, a blank line as " .".
file(READ ${SOURCE}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright "${license}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" terms "${license}")
string(REGEX REPLACE "\n+$" "" terms "${terms}")
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${BINARY}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: zel.generator\n"
     "\n"
     "Files: *\n"
     "Copyright: ${holder}\n"
     "License: Expat\n"
     " ${terms}\n")
