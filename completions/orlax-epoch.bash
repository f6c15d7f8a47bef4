# bash completion for orlax-epoch: its options, the values of --format and
# --method, and file names for the input files.

# The long option a word names, by its full name or a unique abbreviation.
_orlax_epoch_option() {
  local word=$1 name found=
  for name in --from --to --format --columns --delimiter --method --jobs --strict --help --version; do
    [[ $name == "$word" ]] && { echo "$name"; return; }
    if [[ $name == "$word"* ]]; then
      [[ -n $found ]] && return
      found=$name
    fi
  done
  [[ $word == --?* ]] && echo "$found"
}

_orlax_epoch() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= prefix=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--format=VALUE": bash makes "=" a word of its own (COMP_WORDBREAKS);
  # without that split the value is the rest of the word.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    prefix=${prev}=
    cur=${cur#*=}
  fi
  COMPREPLY=()
  case $(_orlax_epoch_option "$prev") in
    --format)
      mapfile -t COMPREPLY < <(compgen -W "plain csv mpc-minor mpc-comet json" -P "$prefix" -- "$cur")
      return
      ;;
    --method)
      mapfile -t COMPREPLY < <(compgen -W "classic iau2006 long-term" -P "$prefix" -- "$cur")
      return
      ;;
    --from | --to | --columns | --jobs)
      return  # a year, column names or positions, or a number: nothing to offer
      ;;
    --delimiter)
      mapfile -t COMPREPLY < <(compgen -W ", ; tab" -P "$prefix" -- "$cur")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "--from --to --format --columns --delimiter --method --jobs --strict --help --version -h -V" -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _orlax_epoch orlax-epoch
