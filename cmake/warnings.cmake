# Every target of the project links orlax::options: the warnings it is built
# with, and the floating-point rules the converter's results depend on.
option(ORLAX_WERROR "Treat warnings as errors (on in the dev, fuzz and CI builds)" OFF)

add_library(orlax_options INTERFACE)
add_library(orlax::options ALIAS orlax_options)
target_compile_options(orlax_options INTERFACE
  -Wall            # the common set
  -Wextra          # unused parameters, sign comparisons, missing initialisers
  -Wpedantic       # no compiler extensions in the code
  -Wshadow         # a local that hides another name is a mistake waiting
  -Wnon-virtual-dtor
  -Wcast-align
  -Wformat=2       # printf-style formats are checked against their arguments
  -Wimplicit-fallthrough
  -ffp-contract=off  # no fused multiply-add: results must round as written
)
if(ORLAX_WERROR)
  target_compile_options(orlax_options INTERFACE -Werror)
endif()

# GCC 12, optimising, warns of overlapping copies inside its own standard
# library's string code (std::string's append, insert and operator+ inlined
# into the caller), copies the code cannot make: a known false positive of
# that release, fixed in later ones. It is silenced by name there alone, so
# that the optimised build with the tests stays clean with warnings as
# errors; every other compiler and the debug builds keep the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(orlax_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()
