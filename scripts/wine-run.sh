#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (the toolchain's emulator) and says why it ended
# when it ended badly. Wine's own error channel is on, but its lines are kept aside and shown only
# then, with Wine's exit status: a program that Wine ends before it prints (its output is buffered
# in a pipe, so nothing at all shows) is otherwise a failure without a word. A program that has not
# ended after MURETA_RUN_LIMIT seconds (default 110, inside ctest's 120) is ended here, after its
# threads' states are shown, so that a hang says where it hangs instead of ending in ctest's kill.
#   wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -uo pipefail
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/wine-layout.sh"
wine_fixed_layout "$@"
case "${WINEDEBUG:-}" in
  '' | -all) export WINEDEBUG=-all,err+all ;;
esac
limit=${MURETA_RUN_LIMIT:-110}
notes=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$notes"' EXIT

# Wine's debug lines ("0024:err:module:..." and the like) go to the notes, the program's own
# lines pass at once, so that a test killed at its timeout has shown what it wrote.
exec {filter}> >(awk -v notes="$notes" '
  /^([0-9a-f]+:)?(err|fixme|warn|trace):/ { print >> notes; fflush(notes); next }
  { print > "/dev/stderr"; fflush("/dev/stderr") }')
filter_pid=$!
# The program's output goes through a pipe of this script too: a process that the program started
# (a Wine service, a server restarted on demand) inherits its standard streams and may outlive it,
# and ctest, waiting for the end of its own pipe, would wait for that process instead.
exec {output}> >(cat)
output_pid=$!
wine "$@" >&"$output" 2>&"$filter" &
program=$!
exec {filter}>&- {output}>&-

# The threads of the program and what each waits in (state and kernel wait channel).
threads() {
  local task
  for task in /proc/"$1"/task/*; do
    [ -r "$task/stat" ] || continue
    echo "  thread ${task##*/}: $(sed 's/^[0-9]* (\(.*\)) \([A-Z]\).*/\1 \2/' "$task/stat" 2>/dev/null)," \
      "waits in $(cat "$task/wchan" 2>/dev/null || echo '?')"
  done
}

rc=
sleep "$limit" &
sleeper=$!
ended=
wait -n -p ended "$program" "$sleeper"
status=$?
if [ "$ended" = "$program" ]; then
  rc=$status
  kill "$sleeper" 2>/dev/null
else
  {
    echo "wine-run: the program had not ended after $limit s: $*"
    threads "$program"
  } >&2
  kill -TERM "$program" 2>/dev/null
  sleep 2
  kill -KILL "$program" 2>/dev/null
  wait "$program"
  rc=$?
fi

# The filter and the forwarder have passed the last line once they end; a process that the
# program started and that still holds their pipes must not keep this waiting.
for _ in $(seq 1 100); do
  kill -0 "$filter_pid" 2>/dev/null || kill -0 "$output_pid" 2>/dev/null || break
  sleep 0.02
done
kill "$filter_pid" "$output_pid" 2>/dev/null

if [ "$rc" != 0 ]; then
  {
    if [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ]; then
      echo "wine-run: wine ended by signal $((rc - 128)) ($(kill -l $((rc - 128)) 2>/dev/null || echo '?')): $*"
    else
      echo "wine-run: wine exited with status $rc: $*"
    fi
    if grep -q 'failed to map the shared user data' "$notes"; then
      echo "wine-run: Wine's loader found the page of its shared user data taken (by its own heap," \
        "where address randomisation is on: scripts/wine-layout.sh); the program never ran"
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
