# The hardening flags of Debian's own packages, for the programs and their
# libraries in the optimised builds (Release, RelWithDebInfo, MinSizeRel)
# and so for the Debian package: fortified C library calls, the stack
# protector, and a read-only relocation table bound at start (relro,
# bindnow). They are the ones DEB_BUILD_MAINT_OPTIONS=hardening=+all
# dpkg-buildflags gives on this machine, without its optimisation, debug and
# warning flags (the build type and the project choose those); where there
# is no dpkg-buildflags, the same set as Debian's. The sanitizer and fuzz
# builds and the debug build (the fortified calls need optimisation) go
# without them; a build type of None or the empty one is a packager's, whose
# own flags stand.
option(ORLAX_HARDENING "Build the optimised programs with Debian's hardening flags" ON)

set(ORLAX_HARDENING_COMPILE_FLAGS "")
set(ORLAX_HARDENING_LINK_FLAGS "")
if(ORLAX_HARDENING AND NOT ORLAX_SANITIZE AND NOT ORLAX_FUZZ)
  find_program(ORLAX_DPKG_BUILDFLAGS dpkg-buildflags)
  mark_as_advanced(ORLAX_DPKG_BUILDFLAGS)
  if(ORLAX_DPKG_BUILDFLAGS)
    set(source "${ORLAX_DPKG_BUILDFLAGS}")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${ORLAX_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      foreach(flag IN LISTS flags)
        if(flag MATCHES "^-[UD]_FORTIFY_SOURCE|^-fstack-protector|^-fstack-clash-protection|^-fcf-protection|^-mbranch-protection")
          list(APPEND ORLAX_HARDENING_COMPILE_FLAGS ${flag})
        elseif(flag MATCHES "^-Wl,-z,")
          list(APPEND ORLAX_HARDENING_LINK_FLAGS ${flag})
        endif()
      endforeach()
    endforeach()
  else()
    set(source "Debian's defaults (no dpkg-buildflags here)")
    set(ORLAX_HARDENING_COMPILE_FLAGS -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
    set(ORLAX_HARDENING_LINK_FLAGS -Wl,-z,relro -Wl,-z,now)
  endif()
  list(REMOVE_DUPLICATES ORLAX_HARDENING_COMPILE_FLAGS)
  # A fortify level already given (a packager's CPPFLAGS) gives way to this
  # one without a warning of the macro's redefinition.
  list(FIND ORLAX_HARDENING_COMPILE_FLAGS -U_FORTIFY_SOURCE undefined)
  if(undefined EQUAL -1 AND ORLAX_HARDENING_COMPILE_FLAGS MATCHES "-D_FORTIFY_SOURCE")
    list(PREPEND ORLAX_HARDENING_COMPILE_FLAGS -U_FORTIFY_SOURCE)
  endif()
  list(JOIN ORLAX_HARDENING_COMPILE_FLAGS " " compile_text)
  list(JOIN ORLAX_HARDENING_LINK_FLAGS " " link_text)
  message(STATUS "Hardening of the optimised programs, from ${source}: ${compile_text} ${link_text}")
endif()

# Adds the flags to the current directory and those added after it.
macro(orlax_add_hardening)
  if(ORLAX_HARDENING_COMPILE_FLAGS OR ORLAX_HARDENING_LINK_FLAGS)
    add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${ORLAX_HARDENING_COMPILE_FLAGS}>")
    add_link_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${ORLAX_HARDENING_LINK_FLAGS}>")
  endif()
endmacro()
