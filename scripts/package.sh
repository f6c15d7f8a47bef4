#!/usr/bin/env bash
# Builds the programs (release) and makes the Debian packages from that
# build with CPack (orlax, liborlax-epoch1, liborlax-epoch-dev and, when the
# Python module is built, python3-orlax), then shows what lintian says of
# them. The packages land in build/release/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages build package

cmake --workflow --preset release >/dev/null
rm -f build/release/*.deb
(cd build/release && cpack -G DEB >/dev/null)
debs=(build/release/*.deb)
printf 'Package: %s\n' "${debs[@]}"
lintian --pedantic --display-info --fail-on error,warning "${debs[@]}"
echo "lintian: no errors or warnings"
