#!/bin/sh
# Fails, showing what groff said, unless every page given formats as a man
# page without a single warning.
command -v groff >/dev/null || { echo "groff is needed (Debian package groff-base)" >&2; exit 1; }
[ $# -gt 0 ] || { echo "no manual pages given" >&2; exit 1; }
status=0
for page in "$@"; do
  said=$(groff -man -ww -z "$page" 2>&1) || { echo "$page: groff failed" >&2; status=1; }
  if [ -n "$said" ]; then
    printf '%s:\n%s\n' "$page" "$said" >&2
    status=1
  fi
done
exit $status
