#!/usr/bin/env bash
# The shell completions of the front ends, loaded in the shell they are for.
#   completions_test.sh bash|zsh|fish COMPLETIONS_DIR
#   completions_test.sh installed BUILD_DIR
# bash: orlax-epoch --fo<TAB> gives --format, --format <TAB> its values
# (also after "=", as bash splits it), and the like for orlax-install. zsh:
# both load through compinit, registered for their programs, and complete
# the same in an interactive zsh. fish: both
# load without a word on standard error, and give the same completions.
# installed: a DESTDIR install puts each file where its shell looks.
# A shell that is not installed skips its test (status 77) with a note.
set -euo pipefail
what="$1"
dir="$2"
fail() { echo "completions test ($what): $*" >&2; exit 1; }
need() {
  command -v "$1" >/dev/null || { echo "skipped: $1 is not installed (Debian package $1)"; exit 77; }
}
work="$(mktemp -d "${TMPDIR:-/tmp}/orlax-completions-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

case "$what" in
bash)
  need bash
  # Each case: the function, the words (the last the one completed), and
  # the completions wanted, in order, joined by blanks.
  cat >"$work/cases.bash" <<'CASES'
source "$1/orlax-epoch.bash"
source "$1/orlax-install.bash"
status=0
check() {
  local function=$1 want=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$want" ]; then
    echo "[$*]: got '$got', want '$want'" >&2
    status=1
  fi
}
[ "$(complete -p orlax-epoch)" = "complete -F _orlax_epoch orlax-epoch" ] || { echo "orlax-epoch not registered" >&2; status=1; }
[ "$(complete -p orlax-install)" = "complete -F _orlax_install orlax-install" ] || { echo "orlax-install not registered" >&2; status=1; }
check _orlax_epoch "--format" orlax-epoch --fo
check _orlax_epoch "plain csv mpc-minor mpc-comet json" orlax-epoch --format ""
check _orlax_epoch "plain csv mpc-minor mpc-comet json" orlax-epoch --form ""
check _orlax_epoch "mpc-minor mpc-comet" orlax-epoch --format = mpc
check _orlax_epoch "plain csv mpc-minor mpc-comet json" orlax-epoch --format =
check _orlax_epoch "--format=csv" orlax-epoch --format=c
check _orlax_epoch "--from --format" orlax-epoch --f
check _orlax_epoch "" orlax-epoch --from ""
check _orlax_epoch "" orlax-epoch --columns ""
check _orlax_epoch "classic iau2006 long-term" orlax-epoch --method ""
check _orlax_epoch "--method=long-term" orlax-epoch --method=l
check _orlax_epoch "" orlax-epoch --jobs ""
check _orlax_epoch "--delimiter" orlax-epoch --d
check _orlax_epoch ", ; tab" orlax-epoch --delimiter ""
check _orlax_epoch "orbits.txt" orlax-epoch --strict orb
check _orlax_epoch "orbits.txt" orlax-epoch --format csv orb
check _orlax_install "--hd --help" orlax-install --h
check _orlax_install "label given" orlax-install --order ""
check _orlax_install "given" orlax-install -o g
check _orlax_install "--order=label" orlax-install --order=l
check _orlax_install "hd-dir" orlax-install --hd hd
check _orlax_install "disk1.img" orlax-install --check disk1
check _orlax_install "disk1.img" orlax-install --drive d = disk1
check _orlax_install "d=disk1.img" orlax-install -d d=disk1
check _orlax_install "" orlax-install /dev/null
exit $status
CASES
  mkdir "$work/cwd" "$work/cwd/hd-dir"
  : >"$work/cwd/orbits.txt"
  : >"$work/cwd/disk1.img"
  : >"$work/cwd/hd-file"
  (cd "$work/cwd" && bash --norc --noprofile "$work/cases.bash" "$dir") || fail "wrong completions (above)"
  # A block device, where there is one: offered under /dev, alone.
  device="$(find /dev -maxdepth 1 -type b -print -quit)"
  if [ -n "$device" ]; then
    got="$(bash --norc --noprofile -c 'source "$1/orlax-install.bash"; COMP_WORDS=(orlax-install "$2"); COMP_CWORD=1
      _orlax_install; printf "%s\n" "${COMPREPLY[@]}"' - "$dir" "$device")"
    grep -qx -- "$device" <<<"$got" || fail "no $device among: $got"
    while IFS= read -r line; do [ -b "$line" ] || fail "$line is no block device"; done <<<"$got"
  else
    echo "note: no block device here; the /dev completion is not tried"
  fi
  ;;
zsh)
  need zsh
  got="$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit && compinit -u -d "$2/zcompdump" &&
    autoload +X _orlax-epoch _orlax-install && print -r -- $_comps[orlax-epoch] $_comps[orlax-install]' \
    - "$dir" "$work" 2>"$work/err")" || { cat "$work/err" >&2; fail "zsh did not load them"; }
  [ ! -s "$work/err" ] || { cat "$work/err" >&2; fail "zsh wrote to standard error"; }
  [ "$got" = "_orlax-epoch _orlax-install" ] || fail "registered: '$got'"
  for file in "$dir/_orlax-epoch" "$dir/_orlax-install"; do zsh -n "$file" || fail "$file does not parse"; done
  # A real completion in an interactive zsh on a pseudo-terminal (zpty),
  # with compadd wrapped to write down what it is given.
  cat >"$work/complete.zsh" <<'ZSH'
zmodload zsh/zpty || exit 77
zpty shell zsh -f -i
zpty -w shell "fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -d ${(q)2}/zcompdump-pty"
zpty -w shell 'compadd() { local -a got; builtin compadd -O got "$@"; print -rl -- ${got} >>'${(q)2}'/got; builtin compadd "$@"; }'
zpty -w shell "$3"$'\t'
for i in {1..100}; do [[ -s $2/got ]] && break; sleep 0.1; done
sleep 0.5
zpty -d shell
ZSH
  zcase() {
    local line=$1 want=$2 got
    rm -f "$work/got"
    timeout 30 zsh -f "$work/complete.zsh" "$dir" "$work" "$line" >/dev/null 2>&1 || true
    got="$(grep -v '^$' "$work/got" 2>/dev/null | sort -u | tr '\n' ' ')"
    [ "$got" = "$want" ] || fail "[$line]: got '$got', want '$want'"
  }
  zcase "orlax-epoch --fo" "--format "
  zcase "orlax-epoch --format " "csv json mpc-comet mpc-minor plain "
  zcase "orlax-install --order " "given label "
  ;;
fish)
  need fish
  got="$(fish --no-config -c 'source $argv[1]/orlax-epoch.fish; or exit 1
    source $argv[1]/orlax-install.fish; or exit 1
    complete -C "orlax-epoch --fo"; complete -C "orlax-epoch --format "; complete -C "orlax-install --order "' \
    "$dir" 2>"$work/err" | cut -f1 | tr '\n' ' ')" || { cat "$work/err" >&2; fail "fish did not load them"; }
  [ ! -s "$work/err" ] || { cat "$work/err" >&2; fail "fish wrote to standard error"; }
  [ "$got" = "--format csv json mpc-comet mpc-minor plain given label " ] || fail "completions: '$got'"
  ;;
installed)
  DESTDIR="$work/root" cmake --install "$dir" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }
  for file in bash-completion/completions/orlax-epoch bash-completion/completions/orlax-install \
              zsh/vendor-completions/_orlax-epoch zsh/vendor-completions/_orlax-install \
              fish/vendor_completions.d/orlax-epoch.fish fish/vendor_completions.d/orlax-install.fish; do
    [ -f "$work/root/usr/share/$file" ] || fail "no /usr/share/$file in the install"
  done
  ;;
*)
  fail "unknown test"
  ;;
esac
echo "completions test ($what): passed"
