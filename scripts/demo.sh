#!/usr/bin/env bash
# Installs what building and running needs (when run as root; otherwise
# says what to install), builds the programs (release), and installs the
# sample four-disk set with orlax-install: the disks copied into a new
# temporary directory, the hard disk C: beside them. orlax-install shows the
# check of the disks and waits: press Enter to start the installer, Enter
# twice more for the default directories, then Y, and Enter at each "Please
# insert another disk" (the next disk goes into drive A: by itself). At the
# end the files on the hard disk are listed.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/scripts/packages.sh"
ensure_packages build

cd "$repo"
cmake --workflow --preset release >/dev/null
front_end="$repo/build/release/bin/orlax-install"
[ -x "$front_end" ] || { echo "The build made no $front_end" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/orlax-demo.XXXXXX")"
# Copies, so that nothing done in the demo can touch the repository.
cp -R "$repo/samples/four-disk" "$work/disks"
echo "The sample disks are in $work/disks, the hard disk will be $work/c."
echo "Keys: Enter to start; Enter, Enter and Y in the installer; Enter at each disk."
status=0
"$front_end" --hd "$work/c" "$work"/disks/disk4 "$work"/disks/disk2 "$work"/disks/disk1 "$work"/disks/disk3 ||
  status=$?

echo
echo "orlax-install ended with exit code $status. Drive C: now holds:"
(cd "$work/c" && find . -mindepth 1 | sort | sed 's|^\./|  |')
echo "Everything is under $work (remove it with: rm -rf $work)"
exit "$status"
