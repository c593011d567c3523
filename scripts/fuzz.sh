#!/usr/bin/env bash
# Builds the fuzz targets natively (the default clang++, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and fuzzes each in turn.
#   scripts/fuzz.sh [--fresh] [seconds] [target...]
# seconds: per target (default 1800); targets: settings, version, commandline, rules, windowsize
# (default all).
# The committed seeds in tests/fuzz/corpus/<target> are only read. New inputs are kept in
# <build>/fuzz/corpus/<target> for the next run, or with --fresh in a folder removed afterwards
# (the short run of the test command). A finding ends that target's run, is saved in
# <build>/fuzz/findings/<target>/ and fails the command. <build> is $MURETA_BUILD (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
fresh=0
if [ "${1:-}" = --fresh ]; then fresh=1; shift; fi
seconds=${1:-1800}
if [ $# -gt 0 ]; then shift; fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(settings version commandline rules windowsize)

out=$(realpath -m "${MURETA_BUILD:-build}")/fuzz
cmake -S tests/fuzz -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
if ! log=$(cmake --build "$out" 2>&1); then echo "$log" >&2; exit 1; fi

scratch=
[ $fresh = 0 ] || { scratch=$(mktemp -d "${TMPDIR:-/tmp}/mureta-fuzz.XXXXXX"); trap 'rm -rf "$scratch"' EXIT; }
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
failed=()
for target in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/$target
  [ -d "$seeds" ] || { echo "no fuzz target '$target'" >&2; exit 2; }
  corpus=${scratch:-$out/corpus}/$target
  findings=$out/findings/$target
  mkdir -p "$corpus" "$findings"
  case $target in
    settings) max_len=64 ;;    # a length byte, six text units and a file longer than the record
    version) max_len=4096 ;;   # the largest reply body the program reads
    commandline) max_len=4096 ;;  # a long line; the 1,024-unit limit of a rule text is within it
    rules) max_len=8192 ;;     # a few rules, a 1,024-unit title and a long line among them
    windowsize) max_len=32 ;;  # more than the longest file the program takes (13 bytes)
  esac
  dict=()
  [ -f "tests/fuzz/$target.dict" ] && dict=(-dict="tests/fuzz/$target.dict")
  echo "fuzzing $target for $seconds s"
  if ! "$out/${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$findings/" "$corpus" "$seeds"; then
    echo "FINDING in $target: see $findings/" >&2
    failed+=("$target")
  fi
done
[ ${#failed[@]} = 0 ] || { echo "fuzzing failed: ${failed[*]}" >&2; exit 1; }
