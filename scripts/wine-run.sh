#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (the toolchain's emulator) and says why it ended
# when it ended badly. Wine's own error channel is on, but its lines are kept aside and shown only
# then, with Wine's exit status: a program that Wine ends before it prints (its output is buffered
# in a pipe, so nothing at all shows) is otherwise a failure without a word.
#   wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -uo pipefail
case "${WINEDEBUG:-}" in
  '' | -all) export WINEDEBUG=-all,err+all ;;
esac
notes=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$notes"' EXIT
# Wine's debug lines ("0024:err:module:..." and the like) go to the notes, the program's own
# lines pass at once, so that a test killed at its timeout has shown what it wrote.
rc=0
wine "$@" 2> >(awk -v notes="$notes" '
  /^[0-9a-f]+:(err|fixme|warn|trace):/ { print >> notes; fflush(notes); next }
  { print > "/dev/stderr"; fflush("/dev/stderr") }') || rc=$?
# The filter has seen the last line once it ends.
wait
if [ "$rc" != 0 ]; then
  {
    if [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ]; then
      echo "wine-run: wine ended by signal $((rc - 128)) ($(kill -l $((rc - 128)) 2>/dev/null || echo '?')): $*"
    else
      echo "wine-run: wine exited with status $rc: $*"
    fi
    if [ -s "$notes" ]; then
      echo "wine-run: Wine's error lines:"
      sed -n '1,200p' "$notes"
    else
      echo "wine-run: Wine wrote no error line"
    fi
  } >&2
fi
exit "$rc"
