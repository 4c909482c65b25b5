# How the program is installed, and how CPack packs it, by ZEL_PACKAGE:
#
#   (empty)  installed as `cmake --install` lays it out: the program, its
#            manual page, README.md, NEWS.md, LICENSE and docs/, under the
#            prefix
#   archive  the program, its manual page, README.md, NEWS.md, LICENSE and
#            docs/, in one folder of a .tar.gz named for the system, as
#            zel.generator-VERSION-linux-x86_64.tar.gz; for Windows a .zip,
#            with the manual page as text, which Notepad opens
#   deb      the Debian package zel.generator_VERSION_ARCH.deb, in /usr:
#            the program, its manual page, README.md, NEWS.md and docs/,
#            and the copyright and the changelog where Debian puts them
#
# A package is the same bytes from every build of one commit: its members
# are in the order of their names, owned by root, and all of the time that
# SOURCE_DATE_EPOCH gives (`.ci/run release` sets it to the commit's), and
# the program holds none of the build's paths.  CPack stages each package,
# and cmake/archive.cmake or cmake/deb.cmake packs it: CPack's own
# generators, as of CMake 3.25, take the files in the order the file system
# lists them, give an archive's the builder as their owner, and count a
# folder's size in a Debian package as the file system gives it.
include(GNUInstallDirs)
# The folders made as the program is installed or packed, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/zel.generator)
set(docs docs/systems.md docs/speed.md docs/development.md)
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" ZEL_PLATFORM)
string(REPLACE "amd64" "x86_64" ZEL_PLATFORM "${ZEL_PLATFORM}")

if(NOT ZEL_PACKAGE MATCHES "^(|archive|deb)$")
  message(FATAL_ERROR "ZEL_PACKAGE is '${ZEL_PACKAGE}': it may be archive, deb, or empty")
endif()
if(ZEL_PACKAGE STREQUAL "deb" AND (CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"))
  # dpkg-shlibdeps finds the libraries that it needs on this machine.
  message(FATAL_ERROR "the Debian package is built natively, on Debian")
endif()

if(NOT ZEL_PACKAGE STREQUAL "")
  # The paths of the build, mapped out of what it compiles.
  target_compile_options(zel.generator PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                         -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  set(CPACK_PACKAGE_NAME zel.generator)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write the grid test files listed in zel.data.txt")
  # Stripped as it is linked, by the linker of the build's own target.
  target_link_options(zel.generator PRIVATE -s)
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
endif()

if(ZEL_PACKAGE STREQUAL "archive")
  if(NOT CMAKE_CROSSCOMPILING)
    # The cross builds are static already, as their toolchain files make them.
    target_link_options(zel.generator PRIVATE -static)
  endif()
  set(CPACK_PACKAGE_FILE_NAME zel.generator-${PROJECT_VERSION}-${ZEL_PLATFORM})
  set(CPACK_GENERATOR External)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/archive.cmake)
  install(TARGETS zel.generator RUNTIME DESTINATION .)
  # The documents beside the program, as in the repository, so that the
  # README's links hold.
  install(FILES README.md NEWS.md LICENSE DESTINATION .)
  install(FILES ${docs} DESTINATION docs)
  if(WIN32)
    # The manual page as text, with Windows' newlines, rendered here by man.
    find_program(MAN man REQUIRED)
    add_custom_command(
      OUTPUT zel.generator.txt
      COMMAND ${CMAKE_COMMAND} -DMAN=${MAN} -DPAGE=${PROJECT_BINARY_DIR}/zel.generator.1
              -DTEXT=${PROJECT_BINARY_DIR}/zel.generator.txt -P ${PROJECT_SOURCE_DIR}/cmake/manualtext.cmake
      DEPENDS ${PROJECT_BINARY_DIR}/zel.generator.1 ${PROJECT_SOURCE_DIR}/cmake/manualtext.cmake
      VERBATIM)
    add_custom_target(manualtext ALL DEPENDS zel.generator.txt)
    install(FILES ${PROJECT_BINARY_DIR}/zel.generator.txt DESTINATION .)
    set(CPACK_ARCHIVE_KIND zip)
  else()
    install(FILES ${PROJECT_BINARY_DIR}/zel.generator.1 DESTINATION .)
    set(CPACK_ARCHIVE_KIND tar.gz)
  endif()
  include(CPack)
  return()
endif()

install(TARGETS zel.generator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual page points to these for the systems the program is tested on,
# its speed and its development: laid out as in the repository, so that
# the README's links to docs/ hold where they are installed too.
install(FILES README.md NEWS.md DESTINATION ${docdir})
install(FILES ${docs} DESTINATION ${docdir}/docs)

if(NOT ZEL_PACKAGE STREQUAL "deb")
  install(FILES LICENSE DESTINATION ${docdir})
  install(FILES ${PROJECT_BINARY_DIR}/zel.generator.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  return()
endif()

# The Debian package.  Debian keeps a manual page and a changelog
# compressed, a changelog in its own form, made here from NEWS.md, and the
# license in its machine-readable copyright file, made here from LICENSE.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The zel.generator authors <maintainers@zel-generator.invalid>")
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT zel.generator.1.gz changelog.gz copyright
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBINARY=${PROJECT_BINARY_DIR} -DGZIP=${GZIP}
          -DMAINTAINER=${CPACK_DEBIAN_PACKAGE_MAINTAINER} -P ${PROJECT_SOURCE_DIR}/cmake/debianfiles.cmake
  DEPENDS ${PROJECT_BINARY_DIR}/zel.generator.1 NEWS.md LICENSE ${PROJECT_SOURCE_DIR}/cmake/debianfiles.cmake
  VERBATIM)
add_custom_target(debianfiles ALL DEPENDS zel.generator.1.gz changelog.gz copyright)
install(FILES ${PROJECT_BINARY_DIR}/zel.generator.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_BINARY_DIR}/copyright DESTINATION ${docdir})
# As Debian builds its packages: the C library's checks of the sizes it
# knows, and the links bound when the program starts, read-only after.
target_compile_definitions(zel.generator PRIVATE _FORTIFY_SOURCE=2)
target_link_options(zel.generator PRIVATE -Wl,-z,relro,-z,now)
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/deb.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_FILE_NAME zel.generator-${PROJECT_VERSION}-deb)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Below the synopsis, CPACK_PACKAGE_DESCRIPTION_SUMMARY.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Reads a control file, zel.data.txt, of records of five fields, a name, rows,\n"
       "columns, a seed and a percentage, and writes for each the file zel.NAME.in:\n"
       "a size line, then the grid's rows of 0/1 cells, each 1 where glibc's rand(),\n"
       "after srand(seed), falls within the percentage. The files are the same on\n"
       "every run and every system: input files for programming tasks whose input\n"
       "is a grid.")
include(CPack)
