#!/usr/bin/env bash
# Builds both programs (release) and runs the installer on the sample
# one-disk set: a drive table in a new temporary directory, drive A: a copy
# of the sample disk, drive C: an empty scratch hard disk. Says where they
# are before it starts, and lists what was installed when it ends.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null; then
  echo "cmake and ninja are needed: run scripts/test.sh once, or" >&2
  echo "  sudo apt-get install -y cmake ninja-build g++" >&2
  exit 1
fi
cd "$repo"
cmake --workflow --preset release >/dev/null
installer="$repo/build/release/bin/install"
if [ ! -x "$installer" ]; then
  echo "The build made no installer at $installer" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/orlax-demo.XXXXXX")"
mkdir -p "$work/disks" "$work/hd" "$work/drives"
# A copy, so that nothing the installer does can touch the repository.
cp -R "$repo/samples/one-disk/disk1" "$work/disks/disk1"
ln -s "$work/disks/disk1" "$work/drives/a"
ln -s "$work/hd" "$work/drives/c"

cat <<TEXT
Drive table:  $work/drives   (ORLAX_DRIVES)
  A: -> $work/disks/disk1    (the sample high-density disk)
  C: -> $work/hd             (an empty scratch hard disk)
Press Enter, Enter, Y to accept c:\\orlax and c:\\orlax\\objects.
TEXT
read -r -p "Press Enter to start the installer... " _ || true

status=0
ORLAX_DRIVES="$work/drives" "$installer" || status=$?

echo
echo "The installer ended with exit code $status. Drive C: now holds:"
(cd "$work/hd" && find . -mindepth 1 | sort | sed 's|^\./|  |')
echo "Everything is under $work (remove it with: rm -rf $work)"
exit "$status"
