# The uninstall target: removes the files of the last install of this build,
# as cmake/install-record.cmake wrote them down, and the project's own directory
# once it is empty. It refuses to run unless DESTDIR is what it was for that
# install, so that removing a staged copy can never reach the files that a
# package or another install put on the system.
#
#   [DESTDIR=/same/as/at/install] cmake --build <build> --target uninstall
if(NOT EXISTS "${RECORD}")
  message(FATAL_ERROR "Nothing to uninstall: no install of this build is on record (${RECORD}).")
endif()
include("${RECORD}")

set(destdir "$ENV{DESTDIR}")
if(NOT destdir STREQUAL "")
  get_filename_component(destdir "${destdir}" ABSOLUTE)
endif()
if(NOT destdir STREQUAL installed_destdir)
  if(installed_destdir STREQUAL "")
    set(wanted "no DESTDIR")
  else()
    set(wanted "DESTDIR=${installed_destdir}")
  endif()
  message(FATAL_ERROR "The last install of this build was made with ${wanted}: "
                      "uninstall with the same, nothing was removed.")
endif()

set(folders "")
foreach(file IN LISTS installed_files)
  if(IS_SYMLINK "${file}" OR (EXISTS "${file}" AND NOT IS_DIRECTORY "${file}"))
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
    get_filename_component(folder "${file}" DIRECTORY)
    list(APPEND folders "${folder}")
  elseif(EXISTS "${file}")
    message(STATUS "Left in place, not a file: ${file}")
  endif()
endforeach()

# The directories left empty go too: the project's own in any install, and in a
# staged install every one below DESTDIR, which the install made.
list(APPEND folders "${installed_docdir}")
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  while(IS_DIRECTORY "${folder}")
    file(GLOB entries "${folder}/*" "${folder}/.*")
    if(entries)
      break()
    endif()
    string(FIND "${folder}" "${destdir}/" inside)
    if(NOT folder STREQUAL installed_docdir AND (destdir STREQUAL "" OR NOT inside EQUAL 0))
      break()
    endif()
    message(STATUS "Removing empty folder: ${folder}")
    file(REMOVE_RECURSE "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
file(REMOVE "${RECORD}")
