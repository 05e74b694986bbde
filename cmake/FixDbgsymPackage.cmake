# Run by cpack after it has written the packages (CPACK_POST_BUILD_SCRIPTS).
# CMake 3.25 writes the dbgsym package's md5sums with the staging directory's
# absolute path, a path of the build machine that names no file of the
# package. This rebuilds that package with md5sums relative to its root, as
# dpkg writes them, and with its documentation directory pointing at the main
# package's (which it depends on at the same version), as a Debian dbgsym
# package does.
set(dbgsym_packages ${CPACK_PACKAGE_FILES})
list(FILTER dbgsym_packages INCLUDE REGEX "-dbgsym_[^/]*\\.ddeb$")
foreach(package IN LISTS dbgsym_packages)
  set(root "${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-root")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${root}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --field "${package}" Package
                  OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "-dbgsym$" "" main_name "${name}")
  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CREATE_LINK "${main_name}" "${root}/usr/share/doc/${name}" SYMBOLIC)
  execute_process(
    COMMAND sh -c "find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum > DEBIAN/md5sums"
    WORKING_DIRECTORY "${root}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${root}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
