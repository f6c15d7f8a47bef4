#!/bin/sh
# Fails unless the build tree given is laid out as the installed one: the
# installer in libexec/orlax/, and no program named install in any bin/
# folder of the tree, where it would shadow the system's install command
# for one who puts that folder on PATH.
#   build_tree_test.sh BUILD_DIR
build="$1"
[ -x "$build/libexec/orlax/install" ] || { echo "no installer $build/libexec/orlax/install" >&2; exit 1; }
found=$(find "$build" -path '*/bin/install')
[ -z "$found" ] || { printf 'a program named install in a bin folder:\n%s\n' "$found" >&2; exit 1; }
