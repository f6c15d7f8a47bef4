# The Debian packages beside the programs' one, made from the same build by
# CPack's components (included by packaging.cmake before CPack):
#   orlax               the programs (everything installed without a component
#                       of its own: CMAKE_INSTALL_DEFAULT_COMPONENT_NAME)
#   liborlax-epoch1     the shared library, named after its SONAME
#   liborlax-epoch-dev  the header, the unversioned link, the CMake package
#                       and the pkg-config file
#   python3-orlax       the Python module (when it is built)
# Each carries the copyright and the changelog in its own doc directory; the
# dependencies come from dpkg-shlibdeps, and between these packages from
# their components, at this exact version.
set(deb_components programs library development)
if(TARGET orlax_python)
  list(APPEND deb_components python)
endif()
set(CPACK_COMPONENTS_ALL ${deb_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME liborlax-epoch1)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME liborlax-epoch-dev)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-orlax)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)

# The shlibs file of the library's package tells dpkg-shlibdeps what a
# program built against it depends on.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_COMPONENT_PYTHON_DEPENDS library)
# The module's own dependency on the library is the component's above;
# dpkg-shlibdeps finds the library in the build tree for the others.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
if(TARGET orlax_python)
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\1" python_major "${ORLAX_PYTHON_VERSION}")
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\2" python_minor "${ORLAX_PYTHON_VERSION}")
  math(EXPR python_next "${python_minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${ORLAX_PYTHON_VERSION}~), python3 (<< ${python_major}.${python_next}), python3-numpy")
endif()

# The symbols file: each exported symbol with the version that brought it
# (a new function is added there with the version it comes in).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/liborlax/debian/symbols)

# The module is byte-compiled when installed and its compiled files removed
# before it goes, as Debian's Python packages do it.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/python/debian/postinst
                                              ${PROJECT_SOURCE_DIR}/python/debian/prerm)

# CPack writes a postinst and a postrm that call ldconfig for a package
# with a library in /usr/lib; Debian has the library's package activate the
# ldconfig trigger instead. The script run after the packages are made puts
# that right in the library's package.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/liborlax_ldconfig_trigger.cmake)
set(CPACK_ORLAX_LIBRARY_PACKAGE ${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME})

# Every package's description starts with its own summary line, so the
# project's summary goes in front of the programs' description here and not
# in front of every package's.
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
set(reduction_text
    "The reduction carries the orientation of an orbit (inclination, longitude
of the ascending node, argument of perihelion) from the equinox of one year
to that of another, one orbit or many at a time, with the digits of the
ORLAX epoch converter.")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "ORLAX reduction of orbital elements - shared library
${reduction_text}
This package holds the shared library liborlax-epoch.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "ORLAX reduction of orbital elements - development files
${reduction_text}
This package holds the C header orlax/epoch.h, the link to the library,
the CMake package orlax-epoch and the pkg-config file orlax-epoch.pc.")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "ORLAX reduction of orbital elements - Python 3 module
${reduction_text}
This package holds the Python 3 module orlax, whose reduce_elements takes
numpy arrays or scalars.")

foreach(component library development python)
  string(TOUPPER ${component} upper)
  if(component IN_LIST deb_components)
    install(FILES ${deb_docs}/copyright ${deb_docs}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
  endif()
endforeach()
