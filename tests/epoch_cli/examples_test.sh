#!/usr/bin/env bash
# The orlax-epoch examples of the README and of the man page, run as written
# from the repository's root (here a scratch directory whose samples/ is the
# tree's, so that what an example writes lands there): each exits with 0 and
# writes one output line for each input line, changed from the input where
# it reduces a sample file; an example whose comment shows its output gives
# exactly that. An example that needs a format or compressed input the
# program's --help does not offer is skipped with a note.
#   examples_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir="$1"
program="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/orlax-epoch-examples.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "examples test: $*" >&2; status=1; }
status=0

mkdir "$work/bin"
ln -s "$program" "$work/bin/orlax-epoch"
ln -s "$source_dir/samples" "$work/samples"
help="$("$program" --help)"

# The README's: the indented lines of its orlax-epoch section that run the
# built program (not the synopsis), with the program's path made a name.
readme="$(sed -n '/^## Reducing many orbits/,/^## /p' "$source_dir/README.md" |
  grep '^    .*build/release/bin/orlax-epoch' | grep -v '\[--from' | sed 's|^    ||; s|build/release/bin/orlax-epoch|orlax-epoch|g')"
# The man page's: the lines inside .nf blocks of EXAMPLES that start a
# command, with the page's escapes undone; the line after a command that
# is not one is its output.
man_examples="$(sed -n '/^\.SH EXAMPLES/,/^\.SH FILES/p' "$source_dir/man/orlax-epoch.1" |
  sed -n '/^\.nf/,/^\.fi/p' | grep -v '^\.' | sed 's/\\-/-/g; s/\\e/\\/g')"

ran=0
run_example() {
  local line=$1 want=${2-}
  local command=${line%%  #*}
  if [[ $line == *"  # "* && -z $want ]]; then want=${line##*  # }; fi
  local format
  format="$(grep -o -- '--format [a-z-]*' <<<"$command" | cut -d' ' -f2 || true)"
  if { [ -n "$format" ] && ! grep -q -- "$format" <<<"$help"; } ||
     { [[ $command == *.gz* ]] && ! grep -qi gzip <<<"$help"; }; then
    echo "note: skipped, not offered by this build: $command"
    return
  fi
  local out
  if ! out="$(cd "$work" && PATH="$work/bin:$PATH" bash -c "$command" 2>"$work/err")"; then
    fail "[$command] failed: $(cat "$work/err")"
    return
  fi
  [ ! -s "$work/err" ] || fail "[$command] wrote to standard error: $(cat "$work/err")"
  # Output redirected to a file: that file is the output.
  if [[ $command == *" > "* ]]; then out="$(cat "$work/${command##* > }")"; fi
  if [ -n "$want" ]; then
    [ "$out" = "$want" ] || fail "[$command] printed '$out', not '$want'"
  fi
  local input
  input="$(grep -o 'samples/orbits/[^ ]*' <<<"$command" | head -n 1 || true)"
  if [ -n "$input" ]; then
    local text
    if [[ $input == *.gz ]]; then text="$(gzip -dc "$work/$input")"; else text="$(cat "$work/$input")"; fi
    [ "$(wc -l <<<"$out")" = "$(wc -l <<<"$text")" ] || fail "[$command] gave another number of lines than $input has"
    [ "$out" != "$text" ] || fail "[$command] reduced nothing of $input"
  fi
  ran=$((ran + 1))
}

while IFS= read -r line; do run_example "$line"; done <<<"$readme"
previous=
while IFS= read -r line; do
  if [[ $line == orlax-epoch* || $line == printf* ]]; then
    [ -z "$previous" ] || run_example "$previous"
    previous=$line
  elif [ -n "$previous" ]; then
    run_example "$previous" "$line"
    previous=
  fi
done <<<"$man_examples"
[ -z "$previous" ] || run_example "$previous"

[ "$ran" -ge 8 ] || fail "only $ran examples found and run"
[ "$status" = 0 ] && echo "examples test: $ran examples passed"
exit "$status"
