# A static library of the project made of the given sources, with the
# project's options and the repository root as its include directory, and
# the namespaced alias (orlax::<alias>) the other targets link it by.
function(orlax_library name)
  cmake_parse_arguments(ARG "" "ALIAS" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC orlax::options ${ARG_LIBS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  add_library(orlax::${ARG_ALIAS} ALIAS ${name})
endfunction()

# For an entry of a PROGRAMS list, "target" or "target:NAME": the target,
# and the NAME of the ORLAX_<NAME>_BIN macro that gives its path (by
# default the target's name in capitals without its "orlax_" prefix and
# with "-" as "_": orlax_install gives INSTALL, epoch gives EPOCH,
# orlax-install gives ORLAX_INSTALL).
function(orlax_program_macro entry target_var name_var)
  if(entry MATCHES "^([^:]+):(.+)$")
    set(${target_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${name_var} ${CMAKE_MATCH_2} PARENT_SCOPE)
  else()
    string(TOUPPER ${entry} upper)
    string(REGEX REPLACE "^ORLAX_" "" upper ${upper})
    string(REPLACE "-" "_" upper ${upper})
    set(${target_var} ${entry} PARENT_SCOPE)
    set(${name_var} ${upper} PARENT_SCOPE)
  endif()
endfunction()

# Stops the configure, unless FOUND, with what is missing for the tests, the
# Debian package that brings it, and the two ways on: install the packages
# (scripts/packages.list names them all) or build without the tests.
function(orlax_require_test_package found what debian_package)
  if(NOT found)
    message(FATAL_ERROR
      "${what} is not found; the tests need it (Debian package ${debian_package}).\n"
      "Install the packages scripts/packages.list names (scripts/test.sh installs them when run as root), "
      "or configure with -DBUILD_TESTING=OFF to build the programs without the tests.")
  endif()
endfunction()
