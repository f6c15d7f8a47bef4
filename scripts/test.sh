#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (when run as
# root; otherwise says what to install), then runs the three workflows:
# dev (AddressSanitizer and UndefinedBehaviorSanitizer, every test),
# release-tests (optimised GCC build, every test, and the Debian package
# made, checked with lintian and run), and fuzz (each target for a bounded
# time).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages build test package

cmake --workflow --preset dev
cmake --workflow --preset release-tests
cmake --workflow --preset fuzz
