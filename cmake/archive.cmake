# Packs the files that CPack has staged for the archive of a system
# (cmake/package.cmake), as CPack's External generator runs it: one folder
# named for the package, in a .tar.gz, or for Windows a .zip.  CPack's own
# archive generators would take the files in the order the file system
# lists them, which differs from one file system to another, and give them
# the builder as their owner.  Here they are in the order of their names,
# owned by root, and all of SOURCE_DATE_EPOCH's time where it is set, of
# the build's where it is not, so that an archive is the same bytes from
# every build of one commit.
set(top ${CPACK_PACKAGE_FILE_NAME})
set(archive ${CPACK_TOPLEVEL_DIRECTORY}/${top}.${CPACK_ARCHIVE_KIND})
string(TIMESTAMP time "%Y-%m-%d %H:%M:%S UTC" UTC)
if(CPACK_ARCHIVE_KIND STREQUAL "zip")
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${CPACK_TOPLEVEL_DIRECTORY}
       ${CPACK_TEMPORARY_DIRECTORY}/*)
  list(SORT files)
  # zip -X keeps a file's modification time alone, and as a local time, of
  # no zone: each file's, set to the archive's time, taken in UTC.
  set(ENV{TZ} UTC0)
  execute_process(COMMAND touch --date=${time} -- ${files} COMMAND_ERROR_IS_FATAL ANY
                  WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY})
  execute_process(COMMAND zip -X -9 -q ${archive} -- ${files}
                  WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} RESULT_VARIABLE failed)
else()
  execute_process(COMMAND tar --create --file=- --sort=name --format=gnu --owner=root:0 --group=root:0
                          --mode=u=rwX,go=rX --mtime=${time} ${top}
                  COMMAND gzip -9n
                  WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} OUTPUT_FILE ${archive}
                  RESULTS_VARIABLE results)
  set(failed 0)
  if(NOT results STREQUAL "0;0")
    set(failed 1)
  endif()
endif()
if(failed)
  message(FATAL_ERROR "${archive} could not be made")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${archive})
