#!/usr/bin/env bash
# The four Debian packages made by cpack from the build tree given: what
# each holds and declares, lintian without errors or warnings on every one;
# then, as root (as CI runs) and where none of them is installed yet, all
# four installed side by side with dpkg -i, used as a user would (the
# programs, the Python module with Debian's python3, a C program built
# through pkg-config and through the CMake package), and purged, leaving
# none of their files behind.
#   libraries_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build="$1" source="$2" version="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/orlax-libraries-test.XXXXXX")"
packages=(orlax liborlax-epoch1 liborlax-epoch-dev python3-orlax)
installed_here=0
cleanup() {
  if [ "$installed_here" -eq 1 ]; then dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "libraries package test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
arch="$(dpkg --print-architecture)"
debs=()
for p in "${packages[@]}"; do
  deb="$work/out/${p}_${version}_${arch}.deb"
  [ -f "$deb" ] || fail "no package $(basename "$deb") in: $(ls "$work/out")"
  debs+=("$deb")
  [ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "$p is not Architecture: amd64"
  [ "$(dpkg-deb -f "$deb" Source)" = orlax ] || fail "$p does not name its source orlax"
  dpkg-deb -c "$deb" >"$work/$p.list"
  grep -q "\./usr/share/doc/$p/copyright$" "$work/$p.list" || fail "$p has no copyright file"
done
# lintian, pedantic: no error, no warning and no hardening tag on any of them.
lintian --pedantic --display-info --fail-on error,warning "${debs[@]}" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian reports errors or warnings"; }
if grep -i 'hardening' "$work/lintian.log" >&2; then fail "lintian reports a hardening tag"; fi

lib_deb="${debs[1]}" dev_deb="${debs[2]}" py_deb="${debs[3]}"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
holds() {  # holds DEB PATH...
  local deb="$1" listing
  shift
  listing="$(dpkg-deb -c "$deb")"
  listing="$(awk '{print $6}' <<<"$listing")"
  for path in "$@"; do
    grep -qx "./$path" <<<"$listing" || fail "$(basename "$deb") holds no /$path"
  done
}
holds "$lib_deb" "usr/lib/$multiarch/liborlax-epoch.so.1" "usr/lib/$multiarch/liborlax-epoch.so.$version"
holds "$dev_deb" usr/include/orlax/epoch.h "usr/lib/$multiarch/liborlax-epoch.so" \
  "usr/lib/$multiarch/pkgconfig/orlax-epoch.pc" "usr/lib/$multiarch/cmake/orlax-epoch/orlax-epoch-config.cmake"
holds "$py_deb" usr/lib/python3/dist-packages/orlax/__init__.py
grep -q './usr/lib/python3/dist-packages/orlax/_epoch\.cpython-[0-9]*-.*\.so$' "$work/python3-orlax.list" ||
  fail "python3-orlax holds no extension module"
if grep -q "\.so -> " "$work/liborlax-epoch1.list"; then fail "the runtime package holds the unversioned link"; fi

# The library's control files: shlibs for dpkg-shlibdeps, the ldconfig trigger, no maintainer scripts.
dpkg-deb -e "$lib_deb" "$work/control"
[ "$(cat "$work/control/shlibs")" = "liborlax-epoch 1 liborlax-epoch1 (>= $version)" ] || fail "shlibs: $(cat "$work/control/shlibs")"
[ "$(cat "$work/control/triggers")" = "activate-noawait ldconfig" ] || fail "no ldconfig trigger"
# The symbols file lists exactly what the library exports.
listed="$(sed -n 's/^ \([^ ]*\) .*/\1/p' "$work/control/symbols" | sort)"
dpkg-deb -x "$lib_deb" "$work/lib"
exported="$(nm -D --defined-only "$work/lib/usr/lib/$multiarch/liborlax-epoch.so.1" |
            awk '{sub("@@", "@", $3); print ($3 ~ /@/ ? $3 : $3 "@" $3)}' | sort)"
[ "$listed" = "$exported" ] || fail "the symbols file lists:
$listed
the library exports:
$exported"
[ ! -e "$work/control/postinst" ] && [ ! -e "$work/control/postrm" ] || fail "the library's package has maintainer scripts"
dpkg-deb -f "$lib_deb" Depends | grep -q 'libc6' || fail "liborlax-epoch1 does not depend on libc6"
dpkg-deb -f "$dev_deb" Depends | grep -qx "liborlax-epoch1 (= $version)" || fail "dev Depends: $(dpkg-deb -f "$dev_deb" Depends)"
py_depends="$(dpkg-deb -f "$py_deb" Depends)"
for want in "liborlax-epoch1 (= $version)" "python3-numpy" "libc6"; do
  grep -qF "$want" <<<"$py_depends" || fail "python3-orlax Depends lacks $want: $py_depends"
done
dpkg-deb -x "$py_deb" "$work/py"
for binary in "$work/lib/usr/lib/$multiarch/liborlax-epoch.so.$version" "$work"/py/usr/lib/python3/dist-packages/orlax/_epoch*.so; do
  if readelf -S "$binary" | grep -q '\.symtab'; then fail "$binary is not stripped"; fi
  if readelf -d "$binary" | grep -q 'R\(UN\)\?PATH'; then fail "$binary has a search path of its own"; fi
done

if [ "$(id -u)" -ne 0 ]; then
  echo "libraries package test: packages checked; not root, so not installed"
  exit 0
fi
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    echo "libraries package test: $p is installed on this machine already; the install and removal are not tried"
    exit 0
  fi
done
installed_here=1
dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
files="$(dpkg -L "${packages[@]}" | sort -u)"

got="$(printf '10 100 200\n' | /usr/bin/orlax-epoch)"
[ "$got" = "9.998249 100.662551 200.036237" ] || fail "the installed orlax-epoch printed: $got"
# Debian's python3 in isolated mode: no PYTHONPATH, no user site; the module from dist-packages.
got="$(cd / && env -u PYTHONPATH /usr/bin/python3 -I -c '
import orlax
print(orlax.__file__)
print("%.6f %.6f %.6f" % orlax.reduce_elements(10, 100, 200, 1950, 2000))')"
[ "$got" = "/usr/lib/python3/dist-packages/orlax/__init__.py
9.998249 100.662551 200.036237" ] || fail "the installed module gave: $got"

expected="$(sed "s/@VERSION@/$version/" "$source/tests/liborlax/consumer/expected.txt")"
consumer="$source/tests/liborlax/consumer"
read -r -a pc <<<"$(env -u PKG_CONFIG_PATH -u PKG_CONFIG_LIBDIR -u PKG_CONFIG_SYSROOT_DIR pkg-config --cflags --libs orlax-epoch)"
cc -std=c99 -Wall -Werror "$consumer/consumer.c" "${pc[@]}" -lm -o "$work/pc_c"
c++ -std=c++17 -Wall -Werror "$consumer/consumer.cpp" "${pc[@]}" -o "$work/pc_cpp"
got="$("$work/pc_c" && "$work/pc_cpp")" || fail "the programs built through pkg-config failed: $got"
[ "$got" = "$expected" ] || fail "the programs built through pkg-config printed:
$got"
cmake -S "$consumer" -B "$work/cmake" -G Ninja >"$work/cmake.log" 2>&1 && cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; fail "the CMake project on the installed packages did not build"; }
got="$("$work/cmake/consumer_c" && "$work/cmake/consumer_cpp")" || fail "the programs built through CMake failed: $got"
[ "$got" = "$expected" ] || fail "the programs built through the CMake package printed:
$got"

dpkg --purge python3-orlax liborlax-epoch-dev liborlax-epoch1 orlax >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
installed_here=0
left=""
while IFS= read -r f; do
  # Directories the system owns stay; the packages' own files must go.
  if [ -e "$f" ] && [ ! -d "$f" ]; then left+="$f"$'\n'; fi
done <<<"$files"
[ -z "$left" ] || fail "files left after the purge:
$left"
for d in /usr/lib/python3/dist-packages/orlax /usr/include/orlax "/usr/lib/$multiarch/cmake/orlax-epoch" /usr/share/doc/liborlax-epoch1; do
  [ ! -e "$d" ] || fail "$d is left after the purge"
done
if ldconfig -p | grep -q liborlax-epoch; then fail "the loader's cache still names liborlax-epoch"; fi
echo "libraries package test: ${packages[*]} $version installed side by side, used and purged"
