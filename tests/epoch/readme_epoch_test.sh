#!/usr/bin/env bash
# The README's epoch commands, run as written: the session it shows (the
# answers typed at a terminal, whose echo puts each on its prompt's line)
# is what epoch prints for those answers, and the CR LF pipe example runs
# and prints the same three results.
#   readme_epoch_test.sh SOURCE_DIR EPOCH_PROGRAM
set -euo pipefail
source_dir="$1"
program="$2"
readme="$source_dir/README.md"
status=0
fail() { echo "README epoch test: $*" >&2; status=1; }

# The session: the indented block that starts with "$ epoch FROM TO".
session="$(awk '/^    \$ epoch [0-9]+ [0-9]+$/ {on = 1}
                on && /^(    |$)/ {print; next}
                on {exit}' "$readme" | sed 's/^    //')"
[ -n "$session" ] || { echo "README epoch test: no session found" >&2; exit 1; }
read -r _ _ from to <<<"$(head -n 1 <<<"$session")"
answers=()
while IFS= read -r answer; do answers+=("$answer"); done < <(grep -o '? .*$' <<<"$session" | cut -c3-)
[ "${#answers[@]}" = 3 ] || fail "the session types ${#answers[@]} answers, not 3"

# What epoch prints for those answers, with each answer echoed after its
# prompt as a terminal shows it, and the line ends as the terminal shows them.
input="$(printf '%s\r\n' "${answers[@]}")"
printed="$(printf '%s\r\n' "$input" | "$program" "$from" "$to")"
# Each prompt ("...? ") followed by the answer typed at it and the line
# end the terminal echoes.
shown="$(printf '%s' "$printed" | tr -d '\r' |
  awk -v a="${answers[0]}" -v b="${answers[1]}" -v c="${answers[2]}" '
    BEGIN { n = split(a SUBSEP b SUBSEP c, typed, SUBSEP); k = 0 }
    { line = $0
      while ((p = index(line, "? ")) > 0 && k < n) { printf "%s? %s\n", substr(line, 1, p - 1), typed[++k]; line = substr(line, p + 2) }
      if (line != "") print line }')"
want="$(sed '1d; /^$/d' <<<"$session")"
[ "$shown" = "$want" ] || fail "the session is not what epoch prints for its answers:
$shown"
results="$(tail -n 3 <<<"$shown")"

# The pipe example of "Using epoch", with the program's path as built.
example="$(grep -m 1 "^    printf '.*' | build/release/bin/epoch" "$readme" | sed 's/^    //')"
[ -n "$example" ] || fail "no pipe example found"
out="$(bash -c "${example/build\/release\/bin\/epoch/$program}")" || fail "[$example] failed"
[ "$(tr -d '\r' <<<"$out" | sed -n '/^inclination  /,$p')" = "$results" ] ||
  fail "[$example] printed other results: $out"
exit $status
