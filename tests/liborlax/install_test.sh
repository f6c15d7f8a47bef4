#!/usr/bin/env bash
# Installs liborlax-epoch's runtime and development parts from the build
# tree given into a temporary DESTDIR under /usr, checks what the library
# exports, and builds a C and a C++ program against that tree twice: through
# the CMake package (find_package) and through pkg-config; each is run.
# With PYTHON (the interpreter the module is built for), the module too:
# under /usr in Debian's dist-packages, under /usr/local in the versioned
# one, and imported from there.
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION CC CXX [FLAGS [PYTHON]]
# FLAGS go to every compile and link (the sanitizers of the build, whose
# library needs them in the programs too).
set -euo pipefail
build="$1" source="$2" version="$3" cc="$4" cxx="$5" flags="${6:-}" python="${7:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/orlax-install-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

root="$work/root"
for component in library development; do
  DESTDIR="$root" cmake --install "$build" --prefix /usr --component "$component" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install --component $component failed"; }
done
lib="$(find "$root" -name liborlax-epoch.so.1 -printf '%h\n')"
[ -n "$lib" ] || fail "no liborlax-epoch.so.1 installed"
for file in liborlax-epoch.so "liborlax-epoch.so.$version" pkgconfig/orlax-epoch.pc \
            cmake/orlax-epoch/orlax-epoch-config.cmake cmake/orlax-epoch/orlax-epoch-config-version.cmake; do
  [ -e "$lib/$file" ] || fail "no $file in ${lib#"$root"}"
done
[ -f "$root/usr/include/orlax/epoch.h" ] || fail "no /usr/include/orlax/epoch.h"
[ "$(readlink "$lib/liborlax-epoch.so")" = liborlax-epoch.so.1 ] || fail "the unversioned link does not name the SONAME"

# The SONAME, and exports: the header's functions alone, at version ORLAX_EPOCH_1.
readelf -d "$lib/liborlax-epoch.so.1" | grep -q 'Library soname: \[liborlax-epoch.so.1\]' || fail "SONAME"
exports="$(nm -D --defined-only "$lib/liborlax-epoch.so.1" | awk '$3 != "ORLAX_EPOCH_1" {print $3}' | sort)"
want="$(printf '%s@@ORLAX_EPOCH_1\n' orlax_code_text orlax_epoch_version orlax_method_available \
        orlax_reduce_elements orlax_reduce_elements_batch | sort)"
[ "$exports" = "$want" ] || fail "the library exports:
$exports"

# The header alone is C99 and C++ without warnings.
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -x c "$root/usr/include/orlax/epoch.h"
"$cxx" -std=c++11 -pedantic -Wall -Wextra -Werror -fsyntax-only -x c++ "$root/usr/include/orlax/epoch.h"

expected="$(sed "s/@VERSION@/$version/" "$source/tests/liborlax/consumer/expected.txt")"
check_run() {  # check_run HOW C_PROGRAM CXX_PROGRAM
  local got
  got="$(LD_LIBRARY_PATH="$lib" "$2" && LD_LIBRARY_PATH="$lib" "$3")" || fail "$1: a program failed:
$got"
  [ "$got" = "$expected" ] || fail "$1: the programs printed:
$got"
}

# Through the CMake package.
# shellcheck disable=SC2086
cmake -S "$source/tests/liborlax/consumer" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  >"$work/cmake.log" 2>&1 && cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; fail "the CMake project on the installed tree did not build"; }
check_run "CMake package" "$work/cmake/consumer_c" "$work/cmake/consumer_cpp"

# Through pkg-config, the tree taken as a sysroot.
export PKG_CONFIG_LIBDIR="$lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
[ "$(pkg-config --modversion orlax-epoch)" = "$version" ] || fail "pkg-config --modversion"
read -r -a pc <<<"$(pkg-config --cflags --libs orlax-epoch)"
read -r -a extra <<<"$flags"
"$cc" -std=c99 -Wall -Werror "${extra[@]}" "$source/tests/liborlax/consumer/consumer.c" "${pc[@]}" -lm -o "$work/pc_c"
"$cxx" -std=c++17 -Wall -Werror "${extra[@]}" "$source/tests/liborlax/consumer/consumer.cpp" "${pc[@]}" -o "$work/pc_cpp"
check_run "pkg-config" "$work/pc_c" "$work/pc_cpp"

if [ -n "$python" ]; then
  unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR
  pyver="$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
  for prefix in /usr /usr/local; do
    tree="$work/python$prefix"
    DESTDIR="$tree" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
      { cat "$work/install.log" >&2; fail "cmake --install --prefix $prefix failed"; }
    case "$prefix" in
      /usr) site="$tree/usr/lib/python3/dist-packages" ;;
      *) site="$tree$prefix/lib/python$pyver/dist-packages" ;;
    esac
    [ -f "$site/orlax/__init__.py" ] || fail "under $prefix the module is not in ${site#"$tree"}"
    got="$(cd / && PYTHONPATH="$site" LD_LIBRARY_PATH="$(find "$tree" -name liborlax-epoch.so.1 -printf '%h')" \
           "$python" -c 'import orlax; print("%.6f %.6f %.6f" % orlax.reduce_elements(10, 100, 200, 1950, 2000))')" ||
      fail "the module installed under $prefix does not import"
    [ "$got" = "9.998249 100.662551 200.036237" ] || fail "the module installed under $prefix gave $got"
  done
fi
echo "install test: liborlax-epoch $version built against through its CMake package and pkg-config"
