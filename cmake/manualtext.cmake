# The manual page PAGE as plain text, in UTF-8 with Windows' newlines, into
# TEXT, as man renders it for a terminal of 80 columns: run by the build of
# the Windows archive (cmake/package.cmake).
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8 MAN_KEEP_FORMATTING=
                        ${MAN} --no-hyphenation --no-justification -l ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "man could not render ${PAGE}")
endif()
# What man leaves of bold and underline: a character, a backspace, the
# same again, or an underscore, a backspace and the character.
string(ASCII 8 backspace)
string(REGEX REPLACE "_${backspace}|.${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
