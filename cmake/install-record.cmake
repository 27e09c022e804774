# Run at the end of every install of this build: writes down where its files
# really went, DESTDIR included, for the uninstall target (cmake/uninstall.cmake).
# The install manifest cannot serve: it leaves DESTDIR out, so after a staged
# install it names the system's own files, and every cpack run rewrites it.
#
# Expects RECORD (the file to write), CPACK_STAGING (cpack's own staging
# directories, whose installs are not recorded) and DOCDIR (the project's own
# directory, relative to the prefix or absolute).
set(destdir "$ENV{DESTDIR}")
if(NOT destdir STREQUAL "")
  get_filename_component(destdir "${destdir}" ABSOLUTE)
endif()
set(root "${destdir}${CMAKE_INSTALL_PREFIX}")
string(FIND "${root}/" "${CPACK_STAGING}/" staging)
if(NOT staging EQUAL 0)
  if(IS_ABSOLUTE "${DOCDIR}")
    set(docdir "${destdir}${DOCDIR}")
  else()
    set(docdir "${root}/${DOCDIR}")
  endif()
  set(files "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    list(APPEND files "${destdir}${file}")
  endforeach()
  file(WRITE "${RECORD}"
    "set(installed_destdir [==[${destdir}]==])\n"
    "set(installed_docdir [==[${docdir}]==])\n"
    "set(installed_files [==[${files}]==])\n")
endif()
