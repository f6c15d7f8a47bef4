#!/bin/sh
# Fails unless the manual pages given find one another: each names every
# other page under SEE ALSO, and "apropos orlax" run over an index of just
# these pages (made with mandb, as the system makes its own) finds each.
#   names_and_see_also.sh PAGE.1...
command -v mandb >/dev/null && command -v apropos >/dev/null ||
  { echo "mandb and apropos are needed (Debian package man-db)" >&2; exit 1; }
[ $# -gt 1 ] || { echo "at least two manual pages are needed" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/orlax-man-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/man1"
status=0
for page in "$@"; do
  cp "$page" "$work/man1/" || exit 1
  # The SEE ALSO section, from its heading to the next one, with the
  # escaped hyphens made plain.
  see_also=$(sed -n '/^\.SH "\{0,1\}SEE ALSO/,/^\.SH [^S]/p' "$page" | sed 's/\\-/-/g')
  for other in "$@"; do
    [ "$other" = "$page" ] && continue
    name=$(basename "$other" .1)
    printf '%s\n' "$see_also" | grep -q "^\.BR $name (1)" ||
      { echo "$page: SEE ALSO does not name $name(1)" >&2; status=1; }
  done
done
mandb -q -u -p "$work" 2>"$work/mandb.log" || { cat "$work/mandb.log" >&2; exit 1; }
found=$(apropos -M "$work" -l orlax 2>&1)
for page in "$@"; do
  name=$(basename "$page" .1)
  printf '%s\n' "$found" | grep -q "^$name (1) " ||
    { printf 'apropos orlax does not find %s; it found:\n%s\n' "$name" "$found" >&2; status=1; }
done
exit $status
