# Run by cpack on each package's staged files, before it packs them
# (CPACK_PRE_BUILD_SCRIPTS), so that a package holds the same bytes whatever
# the umask of the build and of the checkout.

# Every entry readable by all and writable by its owner alone; a directory
# or a program executable by all. Only the owner's bits are kept from the stage.
execute_process(COMMAND chmod -R u+rw,go=u,go-w "${CPACK_TEMPORARY_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)

# The source tarball carries the time of the commit it was made from, which
# a build of the unpacked tarball takes as its SOURCE_DATE_EPOCH.
if(CPACK_TAMBERLO_SOURCE_PACKAGE)
  file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/source-date-epoch" "$ENV{SOURCE_DATE_EPOCH}\n")
  file(CHMOD "${CPACK_TEMPORARY_DIRECTORY}/source-date-epoch"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
