#!/usr/bin/env bash
# scripts/run.sh as a user runs it, without a display (so on its virtual display and Wine desktop),
# in a Wine prefix of its own:
#   - its arguments reach Mureta.exe: a rule given to it (a title with a space) locks the window
#     that `run.sh --with testwin.exe …` opens beside it, seen as the X pointer held inside it;
#   - `run.sh --send --stop` reaches the running Mureta (exit 0) and frees the pointer;
#   - --with and --send take the language of the running Mureta (started in English here), not
#     the default of a new run.sh;
#   - with its output in a pipe whose reader has gone, an interrupt (SIGTERM, as Ctrl-C) still
#     closes Mureta the normal way: the script ends with 0, the settings file is written, the
#     file for --with and --send and the virtual display are gone.
#   run-script-test.sh BUILD   BUILD: the build folder that holds Mureta.exe and tests/testwin.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mureta-run-test.XXXXXX")
export WINEPREFIX=$work/prefix
export MURETA_BUILD=$build MURETA_SCREENSHOT=$work/screen.png
unset DISPLAY
run=
display=
xvfb_pid=
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cleanup() {
  set +e
  if [ -n "$run" ] && kill -0 "$run" 2>/dev/null; then
    kill "$run"
    for _ in $(seq 1 300); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$run" 2>/dev/null
  fi
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null
  # A run.sh that died leaves its virtual display behind: the one its file named, by its lock.
  if [ -n "${display:-}" ] && [ -n "$xvfb_pid" ] && [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X${display#:}-lock")" = "$xvfb_pid" ]; then
    kill "$xvfb_pid"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/out"
MURETA_LANG=C.UTF-8 "$root/scripts/run.sh" --title "Run test window" >"$work/out" 2>&1 &
run=$!
# Read up to its last line before it waits, then go: its further messages meet a pipe without a reader.
started=0
{
  while IFS= read -r -t 280 line; do
    echo "run.sh: $line"
    case $line in *"to end it"*) started=1; break ;; esac
  done
} <"$work/out"
[ "$started" = 1 ] || { fail "run.sh did not get Mureta running"; exit 1; }
# Named as run.sh names it, after its prefix.
prefix_sum=$(sha256sum <<<"$WINEPREFIX")
state=${TMPDIR:-/tmp}/mureta-run.$(id -u).${prefix_sum:0:16}
display=$(sed -n 's/^display=//p' "$state")
[ -n "$display" ] || { fail "no display in run.sh's file for --with and --send ($state)"; exit 1; }
export DISPLAY=$display
xvfb_pid=$(tr -d ' ' 2>/dev/null <"/tmp/.X${display#:}-lock" || true)

# The X pointer, moved to the far corner, stays inside the window: Mureta locks it.
pointer_held() {
  local x y
  xdotool mousemove 1270 1010 2>/dev/null || return 1
  eval "$(xdotool getmouselocation --shell 2>/dev/null)"
  [ -n "${X:-}" ] && x=$X y=$Y && [ "$x" -lt 600 ] && [ "$y" -lt 500 ]
}
wait_until() {
  for _ in $(seq 1 200); do "$@" && return 0; sleep 0.1; done
  return 1
}
pointer_free() { ! pointer_held; }

"$root/scripts/run.sh" --with "$build/tests/testwin.exe" "title=Run test window;style=0xCF0000;x=100;y=120;w=400;h=300" ||
  fail "run.sh --with answered $?"
wait_until pointer_held || fail "the window that --with opened was not locked by the rule given to run.sh"
# The program that --with started, without MURETA_LANG, runs in the running Mureta's language.
lang_of_testwin=
for p in $(pgrep -f 'testwin\.exe.*Run test window' || true); do
  environ=$(tr '\0' '\n' 2>/dev/null <"/proc/$p/environ") || continue
  grep -qxF "WINEPREFIX=$WINEPREFIX" <<<"$environ" || continue
  lang_of_testwin=$(sed -n 's/^LANG=//p' <<<"$environ")
done
[ "$lang_of_testwin" = C.UTF-8 ] ||
  fail "the program that --with started beside an English Mureta runs with LANG '$lang_of_testwin'"

rc=0
"$root/scripts/run.sh" --send --stop || rc=$?
[ "$rc" = 0 ] || fail "run.sh --send --stop answered $rc, not 0"
# The rule locks again only once the window has left the front and come back.
wait_until pointer_free || fail "the pointer is still held after --send --stop"

settings=$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/Mureta/settings.TORVA
rm -f "$settings"
kill -TERM "$run"
rc=0
for _ in $(seq 1 600); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
wait "$run" || rc=$?
run=
[ "$rc" = 0 ] || fail "run.sh interrupted with its reader gone ended with $rc, not 0"
[ -f "$settings" ] || fail "Mureta did not write its settings at the end: not closed the normal way"
[ ! -e "$state" ] || fail "run.sh left $state behind"
! xdpyinfo >/dev/null 2>&1 || fail "the virtual display $DISPLAY is still there"

[ "$failures" = 0 ] || exit 1
echo "run.sh passes its arguments, starts programs and options beside Mureta, and ends well without a reader"
