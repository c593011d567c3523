#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (the toolchain's emulator) and says why it ended
# when it ended badly. Wine's own error channel is on, but its lines are kept aside and shown only
# then, with Wine's exit status: a program that Wine ends before it prints (its output is buffered
# in a pipe, so nothing at all shows) is otherwise a failure without a word. A program that has not
# ended after MURETA_RUN_LIMIT seconds (default 110, inside ctest's 120) is ended here, after its
# threads' states are shown, so that a hang says where it hangs instead of ending in ctest's kill.
#   wine-run.sh PROGRAM.exe [ARGUMENTS...]
# ctest's discovery (--gtest_list_tests) runs with a limit of its own, MURETA_LIST_LIMIT (default
# 40, inside ctest's 60), and once the program has written its whole list (its JSON copy is
# complete: GoogleTest flushes the printed list before it writes that) it is given
# MURETA_LIST_GRACE seconds (default 10) to end; one that lingers longer is shown and ended, and its
# list counts, since a process that cannot end is no reason to lose the run's cases.
set -uo pipefail
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/wine-layout.sh"
wine_fixed_layout "$@"
case "${WINEDEBUG:-}" in
  '' | -all) export WINEDEBUG=-all,err+all ;;
esac
limit=${MURETA_RUN_LIMIT:-110}
listing=0
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && listing=1
done
notes=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
list=
trap 'rm -f "$notes" ${list:+"$list" "$list.json"}' EXIT

# Wine's debug lines ("0024:err:module:..." and the like) go to the notes, the program's own
# lines pass at once, so that a test killed at its timeout has shown what it wrote.
exec {filter}> >(awk -v notes="$notes" '
  /^([0-9a-f]+:)?(err|fixme|warn|trace):/ { print >> notes; fflush(notes); next }
  { print > "/dev/stderr"; fflush("/dev/stderr") }')
filter_pid=$!
output_pid=
if [ "$listing" = 1 ]; then
  # A list goes to a file and is passed on at the end: no pipe that a process the program started
  # could hold. Its JSON copy is written on drive Z:, which is the root in Wine's prefixes.
  limit=${MURETA_LIST_LIMIT:-40}
  list=$(mktemp "${TMPDIR:-/tmp}/wine-list.XXXXXX")
  extra=()
  if [ "$(readlink "${WINEPREFIX:-$HOME/.wine}/dosdevices/z:" 2>/dev/null)" = / ]; then
    extra=("--gtest_output=json:Z:${list//\//\\}.json")
  fi
  wine "$@" "${extra[@]}" >"$list" 2>&"$filter" &
  program=$!
else
  # The program's output goes through a pipe of this script too: a process that the program started
  # (a Wine service, a server restarted on demand) inherits its standard streams and may outlive it,
  # and ctest, waiting for the end of its own pipe, would wait for that process instead.
  exec {output}> >(cat)
  output_pid=$!
  wine "$@" >&"$output" 2>&"$filter" &
  program=$!
  exec {output}>&-
fi
exec {filter}>&-

# The threads of the program and what each waits in (state and kernel wait channel), and the other
# processes of its Wine session (those whose environment holds its prefix).
threads() {
  local task proc env prefix=${WINEPREFIX:-$HOME/.wine}
  for task in /proc/"$1"/task/*; do
    [ -r "$task/stat" ] || continue
    echo "  thread ${task##*/}: $(sed 's/^[0-9]* (\(.*\)) \([A-Z]\).*/\1 \2/' "$task/stat" 2>/dev/null)," \
      "waits in $(cat "$task/wchan" 2>/dev/null || echo '?')"
  done
  for proc in /proc/[0-9]*; do
    [ "${proc#/proc/}" = "$1" ] && continue
    env=$(tr '\0' '\n' 2>/dev/null <"$proc/environ") || continue
    case $'\n'"$env"$'\n' in
      *$'\n'"WINEPREFIX=$prefix"$'\n'*) ;;
      *) continue ;;
    esac
    echo "  beside it: process ${proc#/proc/}" \
      "$(sed 's/^[0-9]* (\(.*\)) \([A-Z]\).*/\1 \2/' "$proc/stat" 2>/dev/null)," \
      "waits in $(cat "$proc/wchan" 2>/dev/null || echo '?'): $(tr '\0' ' ' 2>/dev/null <"$proc/cmdline")"
  done
}

# Ends the program after its threads are shown; the status it then has is the run's.
ended_here=0
end_program() {
  local why=$1
  shift
  ended_here=1
  {
    echo "wine-run: $why: $*"
    threads "$program"
  } >&2
  kill -TERM "$program" 2>/dev/null
  sleep 2
  kill -KILL "$program" 2>/dev/null
  wait "$program"
}

# A whole list: its JSON copy reads as JSON to its end.
listed() {
  [ -s "$list.json" ] &&
    python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$list.json" 2>/dev/null
}

rc=
if [ "$listing" = 1 ]; then
  grace=${MURETA_LIST_GRACE:-10}
  started=$SECONDS
  listed_at=
  while kill -0 "$program" 2>/dev/null; do
    if [ -z "$listed_at" ] && listed; then listed_at=$SECONDS; fi
    if [ -n "$listed_at" ] && [ $((SECONDS - listed_at)) -ge "$grace" ]; then
      end_program "the program wrote its whole list and had not ended $grace s later (the list counts)" "$@"
      rc=0
      break
    fi
    if [ $((SECONDS - started)) -ge "$limit" ]; then
      end_program "the program had not written its list after $limit s" "$@"
      rc=$?
      break
    fi
    sleep 0.05
  done
  if [ -z "$rc" ]; then
    wait "$program"
    rc=$?
  fi
else
  sleep "$limit" &
  sleeper=$!
  ended=
  wait -n -p ended "$program" "$sleeper"
  status=$?
  if [ "$ended" = "$program" ]; then
    rc=$status
    kill "$sleeper" 2>/dev/null
  else
    end_program "the program had not ended after $limit s" "$@"
    rc=$?
  fi
fi

# The filter and the forwarder have passed the last line once they end; a process that the
# program started and that still holds their pipes must not keep this waiting.
for _ in $(seq 1 100); do
  kill -0 "$filter_pid" 2>/dev/null || { [ -n "$output_pid" ] && kill -0 "$output_pid" 2>/dev/null; } || break
  sleep 0.02
done
kill "$filter_pid" ${output_pid:+"$output_pid"} 2>/dev/null
[ "$listing" = 1 ] && cat "$list"

if [ "$rc" != 0 ] || [ "$ended_here" = 1 ]; then
  {
    if [ "$rc" = 0 ]; then
      :
    elif [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ]; then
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
