# Read by cpack once for each generator it runs, so that what a package holds
# is decided when it is made.

# The packages of one commit are the same bytes wherever and whenever they
# are made: every time in them is SOURCE_DATE_EPOCH, which, unless it is
# set, is the time of the last commit or, in an unpacked source tarball,
# the one that the tarball carries in source-date-epoch.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "")
  find_program(git git)
  if(git AND EXISTS "${CPACK_TAMBERLO_SOURCE_DIR}/.git")
    execute_process(COMMAND "${git}" -C "${CPACK_TAMBERLO_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      set(epoch "")
    endif()
  elseif(EXISTS "${CPACK_TAMBERLO_SOURCE_DIR}/source-date-epoch")
    file(STRINGS "${CPACK_TAMBERLO_SOURCE_DIR}/source-date-epoch" epoch LIMIT_COUNT 1)
  endif()
  # Sources with neither (a `git archive` export): the date of this
  # version's section of CHANGELOG.md, at midnight UTC.
  if(NOT epoch MATCHES "^[0-9]+$")
    file(STRINGS "${CPACK_TAMBERLO_SOURCE_DIR}/CHANGELOG.md" dated
         REGEX "^## \\[${CPACK_PACKAGE_VERSION}\\] - [0-9-]+$")
    string(REGEX REPLACE ".* - " "" day "${dated}")
    if(day MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
      execute_process(COMMAND date -u -d "${day}" +%s OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    message(STATUS "No git and no source-date-epoch here: the packages are dated ${day}, from CHANGELOG.md")
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No time to give the package: set SOURCE_DATE_EPOCH (seconds since 1970), "
                        "as neither git, nor source-date-epoch, nor CHANGELOG.md gives one in ${CPACK_TAMBERLO_SOURCE_DIR}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
set(CPACK_PRE_BUILD_SCRIPTS "${CPACK_TAMBERLO_SOURCE_DIR}/cmake/cpack-stage.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CPACK_TAMBERLO_SOURCE_DIR}/cmake/cpack-finish.cmake")

# The Debian package adds the files that only a Debian system reads: its own
# changelog and the lintian override.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_TAMBERLO_BINARY_DIR}" tamberlo debian /)
endif()

# The source tarball holds the project's files and nothing else: in a git
# checkout whatever git does not track (the build directories, stripped samples,
# editor files) stays out; in an unpacked tarball, the build output does.
if(NOT CPACK_INSTALL_CMAKE_PROJECTS)
  set(CPACK_TAMBERLO_SOURCE_PACKAGE ON)
  set(source "${CPACK_TAMBERLO_SOURCE_DIR}")
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" source_pattern "${source}")
  # debian/ is a distribution's packaging, which goes beside the release
  # tarball (debian.tar.xz), not into it.
  set(CPACK_IGNORE_FILES "^${source_pattern}/\\.git(/|$)" "^${source_pattern}/debian/")
  find_program(git git)
  set(untracked "")
  if(git AND EXISTS "${source}/.git")
    execute_process(COMMAND "${git}" -C "${source}" -c core.quotePath=off ls-files --others --directory
                    OUTPUT_VARIABLE untracked RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "git ls-files failed in ${source}")
    endif()
    # One name a line; a directory that git does not track at all ends in a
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
