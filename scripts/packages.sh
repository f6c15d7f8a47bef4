# Sourced by the scripts: installs the Debian packages of the given groups
# of scripts/packages.list that are missing (when run as root, with
# apt-get), or says the exact command and stops.
#   ensure_packages build test
ensure_packages() {
  local list wanted=() missing=() group="" line p
  list="$(dirname "${BASH_SOURCE[0]}")/packages.list"
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%%#*}"
    line="${line//[[:space:]]/}"
    [ -n "$line" ] || continue
    if [[ "$line" =~ ^\[(.*)\]$ ]]; then
      group="${BASH_REMATCH[1]}"
      continue
    fi
    for p in "$@"; do
      [ "$p" = "$group" ] && wanted+=("$line")
    done
  done <"$list"
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y "${missing[@]}"
  else
    echo "Missing Debian packages; install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}
