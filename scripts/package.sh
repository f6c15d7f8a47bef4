#!/usr/bin/env bash
# Builds the programs (release) and makes the Debian package from that
# build with CPack, then shows what lintian says of it. The package lands in
# build/release/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages build package

cmake --workflow --preset release >/dev/null
(cd build/release && cpack -G DEB >/dev/null)
deb="$(ls build/release/orlax_*.deb)"
echo "Package: $deb"
lintian --pedantic --display-info --fail-on error,warning "$deb"
echo "lintian: no errors or warnings"
