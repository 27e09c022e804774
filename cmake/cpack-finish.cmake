# Run by cpack once it has made a package (CPACK_POST_BUILD_SCRIPTS), before
# it moves the package beside the build. cpack gives a package's entries the
# mode, the owner and the local time of its own temporary files, so the
# umask, the user and the time zone would decide some of its bytes: the
# package is written again with fixed ones, and its SHA-256 goes into
# SHA256SUMS in the form that `sha256sum -c SHA256SUMS` reads.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/finish")

# Runs one command and stops cpack if it fails.
function(run)
  execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${scratch}")
  if(name MATCHES "\\.deb$")
    # An ar archive: after its 8 bytes of magic each member has a header of
    # 60 bytes, whose mode field of 8 bytes starts at byte 40; a member of
    # odd size is followed by one byte of padding.
    file(SIZE "${package}" size)
    file(WRITE "${scratch}/mode" "100644  ")
    set(header 8)
    while(header LESS size)
      math(EXPR offset "${header} + 48")
      file(READ "${package}" length OFFSET ${offset} LIMIT 10)
      string(STRIP "${length}" length)
      math(EXPR offset "${header} + 40")
      run(dd "of=${package}" bs=1 seek=${offset} conv=notrunc status=none INPUT_FILE "${scratch}/mode")
      math(EXPR header "${header} + 60 + ${length} + ${length} % 2")
    endwhile()
  elseif(name MATCHES "\\.tar\\.gz$")
    # GNU tar: entries by name, owned by root, dated SOURCE_DATE_EPOCH.
    run(tar -xzf "${package}" -C "${scratch}")
    file(GLOB top RELATIVE "${scratch}" "${scratch}/*")
    run(tar --sort=name --owner=0 --group=0 --numeric-owner "--mtime=@${epoch}"
            --mode=u+rw,go=u,go-w --format=gnu -C "${scratch}" -cf "${scratch}.tar" ${top})
    run(gzip -9nf "${scratch}.tar")
    file(RENAME "${scratch}.tar.gz" "${package}")
  elseif(name MATCHES "\\.zip$")
    # Info-ZIP's zip without the extra fields (-X) that hold the owner and
    # the times, dated SOURCE_DATE_EPOCH in UTC, entries by name.
    find_program(zip zip)
    if(NOT zip)
      message(WARNING "zip is not installed (Debian: zip): ${name} keeps the owner and time zone of this build")
    else()
      run(unzip -q "${package}" -d "${scratch}/files")
      file(GLOB_RECURSE files RELATIVE "${scratch}/files" "${scratch}/files/*")
      list(SORT files)
      foreach(file IN LISTS files)
        run(touch -d "@${epoch}" "${scratch}/files/${file}")
      endforeach()
      file(REMOVE "${package}")
      run(${CMAKE_COMMAND} -E env TZ=UTC "${zip}" -q -X -D -9 "${package}" ${files}
          WORKING_DIRECTORY "${scratch}/files")
    endif()
  endif()
  file(REMOVE_RECURSE "${scratch}")

  set(sums "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
  set(lines "")
  if(EXISTS "${sums}")
    file(STRINGS "${sums}" lines)
  endif()
  file(SHA256 "${package}" hash)
  list(FILTER lines EXCLUDE REGEX "^[0-9a-f]+  ${name}$")
  # A package of an earlier version that is gone from beside it goes from
  # the list too.
  set(kept "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+  " "" listed "${line}")
    if(EXISTS "${CPACK_PACKAGE_DIRECTORY}/${listed}")
      list(APPEND kept "${line}")
    endif()
  endforeach()
  set(lines "${kept}")
  list(APPEND lines "${hash}  ${name}")
  list(SORT lines COMPARE STRING)
  list(JOIN lines "\n" text)
  file(WRITE "${sums}" "${text}\n")
endforeach()
