# The Debian package (cpack -G DEB in the build tree, or scripts/package.sh):
# the programs in /usr/bin and /usr/libexec/orlax, stripped; the manual
# pages; under /usr/share/doc/orlax the README (with README.Debian, which
# gives the installed names of what the README runs from the build tree), the sample disk sets as
# examples, the copyright file made from LICENSE and the changelog.gz in
# Debian's own format made from CHANGELOG.md. The dependencies are computed
# from the binaries by dpkg-shlibdeps.
set(ORLAX_MAINTAINER "The ORLAX developers <orlax@example.org>")
set(deb_docs ${PROJECT_BINARY_DIR}/debian-docs)

add_custom_command(OUTPUT ${deb_docs}/copyright
  COMMAND ${CMAKE_COMMAND} -E make_directory ${deb_docs}
  COMMAND ${CMAKE_COMMAND} -DKIND=copyright -DIN=${PROJECT_SOURCE_DIR}/LICENSE -DOUT=${deb_docs}/copyright
          -DNAME=${PROJECT_NAME} "-DMAINTAINER=${ORLAX_MAINTAINER}" -P ${PROJECT_SOURCE_DIR}/cmake/debian_docs.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/debian_docs.cmake
  VERBATIM)
add_custom_command(OUTPUT ${deb_docs}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${deb_docs}
  COMMAND ${CMAKE_COMMAND} -DKIND=changelog -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUT=${deb_docs}/changelog
          -DNAME=${PROJECT_NAME} "-DMAINTAINER=${ORLAX_MAINTAINER}" -P ${PROJECT_SOURCE_DIR}/cmake/debian_docs.cmake
  COMMAND gzip -9nf ${deb_docs}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_docs.cmake
  VERBATIM)
add_custom_target(orlax_debian_docs ALL DEPENDS ${deb_docs}/copyright ${deb_docs}/changelog.gz)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/README.Debian ${deb_docs}/copyright
              ${deb_docs}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# A stripped install (the package's) strips the targets it installs; the
# installer goes in under another name, as a file, so it is stripped here.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/orlax/install\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The ORLAX developers")
set(CPACK_PACKAGE_CONTACT ${ORLAX_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console programs of the ORLAX astronomy product")
# The long Description names every program the package holds.
set(CPACK_PACKAGE_DESCRIPTION
    "ORLAX is an astronomy product first shipped for DOS on floppy disks. This
package holds its console programs, rebuilt for Linux, with their manual
pages and the sample disk sets.

epoch carries the orientation of an orbit (inclination, longitude of the
ascending node, argument of perihelion) from the equinox of one year to
that of another, in the product's own dialogue.

orlax-epoch does the same reduction for many orbits at once, one orbit a
line of a plain table, a CSV file or an MPC orbit file, as a filter.

orlax-install installs the product from its distribution disks (FAT disk
images, floppy drives or directory copies), after checking that the disks
make a whole set, with install, the product's own text-screen installer,
which lies in /usr/libexec/orlax.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(cmake/liborlax_packages.cmake)
include(CPack)
