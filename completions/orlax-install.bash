# bash completion for orlax-install: its options, the values of --order,
# directories for --hd, and disks (images and directory disks; block
# devices for a word that starts with /dev/).

# The long option a word names: by its full name or a unique abbreviation,
# or by its letter.
_orlax_install_option() {
  local word=$1 name found=
  case $word in
    -C) echo --hd; return ;;
    -d) echo --drive; return ;;
    -o) echo --order; return ;;
  esac
  for name in --hd --drive --order --check --force --yes --help --version; do
    [[ $name == "$word" ]] && { echo "$name"; return; }
    if [[ $name == "$word"* ]]; then
      [[ -n $found ]] && return
      found=$name
    fi
  done
  [[ $word == --?* ]] && echo "$found"
}

# Disks: the block devices under /dev, or files and directories.
_orlax_install_disks() {
  local cur=$1 prefix=$2 device
  if [[ $cur == /dev/* ]]; then
    for device in "$cur"*; do
      [[ -b $device ]] && COMPREPLY+=("$prefix$device")
    done
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -P "$prefix" -- "$cur")
}

_orlax_install() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= prefix= drive=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--order=VALUE" and "--drive d=PATH": bash makes "=" a word of its own
  # (COMP_WORDBREAKS); without that split the value is the rest of the word.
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
  # The path of "--drive L=PATH": the word before "L =" is the option.
  if [[ ${COMP_WORDS[COMP_CWORD - 1]} == = || ${COMP_WORDS[COMP_CWORD]} == = ]] && ((COMP_CWORD > 2)); then
    local at=$((COMP_CWORD - 1))
    [[ ${COMP_WORDS[COMP_CWORD]} == = ]] && at=$COMP_CWORD
    if [[ ${COMP_WORDS[at - 1]} == [A-Za-z] && $(_orlax_install_option "${COMP_WORDS[at - 2]}") == --drive ]]; then
      _orlax_install_disks "$cur" ""
      return
    fi
  fi
  case $(_orlax_install_option "$prev") in
    --order)
      mapfile -t COMPREPLY < <(compgen -W "label given" -P "$prefix" -- "$cur")
      return
      ;;
    --hd)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -P "$prefix" -- "$cur")
      return
      ;;
    --drive)
      [[ $cur == [A-Za-z]=* ]] && _orlax_install_disks "${cur#?=}" "$prefix${cur:0:2}"
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "--hd --drive --order --check --force --yes --help --version
      -C -d -o -c -f -y -h -V" -- "$cur")
    return
  fi
  _orlax_install_disks "$cur" ""
}
complete -F _orlax_install orlax-install
