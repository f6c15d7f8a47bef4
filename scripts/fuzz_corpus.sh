#!/usr/bin/env bash
# Grows the committed corpora: runs each fuzz target for a number of
# minutes with several workers (libFuzzer's fork mode, which stops at the
# first sanitizer report or crash), starting from fuzz/corpus/<target>,
# then merges what the run found into that folder (-merge=1 keeps only the
# inputs that add coverage). The targets run one after another; several
# invocations may run side by side for different targets.
#
#   scripts/fuzz_corpus.sh [-m MINUTES] [-j WORKERS] [TARGET...]
#
# Defaults: 8 minutes, 4 workers, every target of the fuzz preset. Builds
# the fuzz preset first. A crash leaves its input in build/fuzz/crashes/
# and ends the script with a failure; nothing is merged for that target.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=8
workers=4
while getopts "m:j:" option; do
  case "$option" in
    m) minutes="$OPTARG" ;;
    j) workers="$OPTARG" ;;
    *) echo "usage: $0 [-m MINUTES] [-j WORKERS] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bin=build/fuzz/bin
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi

# Inputs larger than libFuzzer's 1 MiB default: the FAT target's are whole
# floppy images.
options_for() {
  case "$1" in
    fat_image_fuzz) echo "-max_len=2949120" ;;
    *) echo "" ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=0
mkdir -p build/fuzz/crashes
for target in "${targets[@]}"; do
  corpus="fuzz/corpus/$target"
  work="build/fuzz/corpus-run/$target"
  rm -rf "$work"
  mkdir -p "$work" "$corpus"
  # shellcheck disable=SC2046
  "$bin/$target" -fork="$workers" -max_total_time=$((minutes * 60)) -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz/crashes/$target-" $(options_for "$target") "$work" "$corpus" \
    2>"build/fuzz/corpus-run/$target.log" || {
    echo "$target: the run stopped on a finding; see build/fuzz/corpus-run/$target.log" >&2
    exit 1
  }
  before=$(ls "$corpus" | wc -l)
  # shellcheck disable=SC2046
  "$bin/$target" -merge=1 $(options_for "$target") "$corpus" "$work" 2>>"build/fuzz/corpus-run/$target.log"
  after=$(ls "$corpus" | wc -l)
  runs=$(grep -oE '^#[0-9]+: cov' "build/fuzz/corpus-run/$target.log" | tail -1 | tr -dc 0-9)
  # The coverage of the merged corpus, replayed once.
  # shellcheck disable=SC2046
  coverage=$("$bin/$target" -runs=0 $(options_for "$target") "$corpus" 2>&1 | grep -oE 'INITED cov: [0-9]+ ft: [0-9]+' | tail -1)
  echo "$target: ${runs:-0} runs; corpus $before -> $after inputs; ${coverage#INITED }"
done
