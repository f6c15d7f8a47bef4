# Every target of the project links orlax_options: the warnings it is built
# with, and the floating-point rules the converter's results depend on.
add_library(orlax_options INTERFACE)
target_compile_options(orlax_options INTERFACE
  -Wall            # the common set
  -Wextra          # unused parameters, sign comparisons, missing initialisers
  -Wpedantic       # no compiler extensions in the code
  -Wshadow         # a local that hides another name is a mistake waiting
  -Wnon-virtual-dtor
  -Wcast-align
  -Wformat=2       # printf-style formats are checked against their arguments
  -Wimplicit-fallthrough
  -Werror          # a warning fails the build
  -ffp-contract=off  # no fused multiply-add: results must round as written
)
