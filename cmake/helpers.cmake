# A static library of the project made of the given sources, with the
# project's options and the repository root as its include directory, and
# the namespaced alias (orlax::<alias>) the other targets link it by.
function(orlax_library name)
  cmake_parse_arguments(ARG "" "ALIAS" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC orlax_options ${ARG_LIBS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  add_library(orlax::${ARG_ALIAS} ALIAS ${name})
endfunction()
