# Packs the files that CPack has staged for the Debian package
# (cmake/package.cmake), as CPack's External generator runs it, with
# Debian's own tools: dpkg-shlibdeps finds the libraries that the program
# needs, and dpkg-deb packs, its members in the order of their names and
# owned by root; their times are all SOURCE_DATE_EPOCH's where it is set.
# The control file's Installed-Size is counted as dpkg-gencontrol counts
# it, each file's size in KiB rounded up, and a KiB for each folder:
# CPack's own DEB generator counts a folder's size as the file system gives
# it, which differs from one file system to another.
set(root ${CPACK_TEMPORARY_DIRECTORY})

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY}
                  OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${what} failed: ${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run("dpkg --print-architecture" dpkg --print-architecture)
set(architecture ${out})

# dpkg-shlibdeps reads the package's debian/control, which need not say
# more, and finds the package's files by their DEBIAN folder.
file(WRITE ${CPACK_TOPLEVEL_DIRECTORY}/debian/control "")
file(MAKE_DIRECTORY ${root}/DEBIAN)
run("dpkg-shlibdeps" dpkg-shlibdeps -O ${root}/usr/bin/zel.generator)
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${out}")

# Less the sections that Debian's packages leave out, as dh_strip does.
run("strip" strip --remove-section=.comment --remove-section=.note ${root}/usr/bin/zel.generator)

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
file(GLOB_RECURSE all LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
list(FILTER files EXCLUDE REGEX "^DEBIAN(/|$)")
list(FILTER all EXCLUDE REGEX "^DEBIAN(/|$)")
list(SORT files)
set(size 0)
set(sums "")
foreach(name IN LISTS all)
  if(IS_DIRECTORY ${root}/${name})
    math(EXPR size "${size} + 1")
  else()
    file(SIZE ${root}/${name} bytes)
    math(EXPR size "${size} + (${bytes} + 1023) / 1024")
  endif()
endforeach()
foreach(name IN LISTS files)
  file(MD5 ${root}/${name} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()

# The long description, each line indented by a blank, a blank line as " .".
string(REGEX REPLACE "\n\n" "\n.\n" description "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
string(REPLACE "\n" "\n " description "${description}")
file(WRITE ${root}/DEBIAN/control
     "Package: ${CPACK_PACKAGE_NAME}\n"
     "Version: ${CPACK_PACKAGE_VERSION}\n"
     "Architecture: ${architecture}\n"
     "Maintainer: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}\n"
     "Installed-Size: ${size}\n"
     "Depends: ${depends}\n"
     "Section: ${CPACK_DEBIAN_PACKAGE_SECTION}\n"
     "Priority: ${CPACK_DEBIAN_PACKAGE_PRIORITY}\n"
     "Description: ${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n"
     " ${description}\n")
file(WRITE ${root}/DEBIAN/md5sums "${sums}")
# Their modes and times the same whatever the umask and the clock: the
# time SOURCE_DATE_EPOCH's where it is set.
file(CHMOD ${root}/DEBIAN/control ${root}/DEBIAN/md5sums
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD ${root} ${root}/DEBIAN DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
string(TIMESTAMP time "%Y-%m-%d %H:%M:%S UTC" UTC)
file(GLOB_RECURSE everything LIST_DIRECTORIES true ${root}/*)
run("touch" touch --no-dereference --date=${time} -- ${root} ${everything})

set(deb ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_${architecture}.deb)
# gzip, as xz's output may depend on the threads it takes.
run("dpkg-deb" dpkg-deb --root-owner-group -Zgzip --build ${root} ${deb})
set(CPACK_EXTERNAL_BUILT_PACKAGES ${deb})
