# Read by cpack once for each generator it runs, so that what a package holds
# is decided when it is made.

# The Debian package adds the files that only a Debian system reads: its own
# changelog and the lintian override.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_TAMBERLO_BINARY_DIR}" tamberlo debian /)
endif()

# The source tarball holds the project's files and nothing else: in a git
# checkout whatever git does not track (the build folders, stripped samples,
# editor files) stays out; in an unpacked tarball, the build output does.
if(NOT CPACK_INSTALL_CMAKE_PROJECTS)
  set(source "${CPACK_TAMBERLO_SOURCE_DIR}")
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" source_pattern "${source}")
  set(CPACK_IGNORE_FILES "^${source_pattern}/\\.git(/|$)")
  find_program(git git)
  set(untracked "")
  if(git AND EXISTS "${source}/.git")
    execute_process(COMMAND "${git}" -C "${source}" -c core.quotePath=off ls-files --others --directory
                    OUTPUT_VARIABLE untracked RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "git ls-files failed in ${source}")
    endif()
    # One name a line; a folder that git does not track at all ends in a
    # slash. git puts a name in double quotes when it holds a control byte,
    # a quote or a backslash, which no pattern here would match.
    if(untracked MATCHES "(^|\n)\"")
      message(FATAL_ERROR "An untracked file in ${source} has a name that cannot be left out; move it away first:\n${untracked}")
    endif()
    string(REPLACE ";" "\\;" untracked "${untracked}")
    string(REPLACE "\n" ";" untracked "${untracked}")
  else()
    list(APPEND CPACK_IGNORE_FILES "^${source_pattern}/build/" "\\.stripped$")
  endif()
  foreach(path IN LISTS untracked)
    if(path STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${path}")
    if(NOT path MATCHES "/$")
      string(APPEND pattern "$")
    endif()
    list(APPEND CPACK_IGNORE_FILES "^${source_pattern}/${pattern}")
  endforeach()
endif()
