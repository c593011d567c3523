#!/usr/bin/env bash
# The reaper of the test sessions (scripts/session-reaper.sh): a session whose shell is killed as
# ctest kills a test at its timeout (SIGSTOP and then SIGKILL to the process and every descendant
# it finds by parent links, so that no trap runs) leaves nothing behind within a bound: no process
# of its prefix (the wineserver, Wine's service processes), not its X server, no X lock or socket
# naming that server, no prefix folder. The same when only the shell is killed and its X server
# outlives it. For the main session (wine-session.sh) and the two-monitor one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mureta-reaper-test.XXXXXX")
child=
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

descendants() {
  local c
  for c in $(pgrep -P "$1" || true); do
    echo "$c"
    descendants "$c"
  done
}

# As ctest ends a test at its timeout.
kill_tree() {
  local pids
  kill -STOP "$1" 2>/dev/null || true
  pids=$(descendants "$1")
  # shellcheck disable=SC2086 # one pid each
  kill -STOP $pids 2>/dev/null || true
  # shellcheck disable=SC2086
  kill -KILL $pids "$1" 2>/dev/null || true
}

# Processes of a prefix: Wine's carry it in the environment.
prefix_pids() {
  grep -lzxF "WINEPREFIX=$1" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/environ$|\1|'
  return 0
}

cleanup() {
  set +e
  [ -z "$child" ] || kill_tree "$child"
  rm -rf "$work"
}
trap cleanup EXIT

# The state and start time of a process ("Z 123456"), empty when there is none. A killed process
# stays a zombie until its parent (here the system's init, which took it over) collects it, and
# kill -0 still finds that: only a process that is not a zombie, and is the same one, still runs.
proc_state() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  # shellcheck disable=SC2086 # the fields after the name
  set -- $stat
  echo "$1 ${20}"
}
still_runs() {  # <pid> <start time>
  local state
  state=$(proc_state "$1")
  [ -n "$state" ] && [ "${state#* }" = "$2" ] && [ "${state%% *}" != Z ] && [ "${state%% *}" != X ]
}

# What the session leaves: one line each, none when all is gone.
left_over() {  # <prefix> <display number> <X server pid> <folder> <X server start time>
  local pids lock
  pids=$(prefix_pids "$1" | tr '\n' ' ')
  [ -z "$pids" ] || echo "processes of the prefix: $pids"
  ! still_runs "$3" "$5" || echo "the X server $3 ($(ps -o stat=,ppid=,args= -p "$3" 2>/dev/null))"
  lock=$(tr -d ' ' 2>/dev/null <"/tmp/.X$2-lock" || true)
  # Another run may take the number as soon as it is free: only what names this server counts.
  [ "$lock" != "$3" ] || echo "/tmp/.X$2-lock"
  [ -n "$lock" ] || [ ! -e "/tmp/.X11-unix/X$2" ] || echo "/tmp/.X11-unix/X$2"
  [ ! -e "$4" ] || echo "$4"
  return 0
}

session_case() {  # <what> <session script> <start function> <kill: tree or shell>
  echo "case: $1"
  rm -f "$work/info"
  # The session's own pid of its X server and folder, once it is up; then it waits to be killed.
  bash -c '
    . "$1"
    unset MURETA_PREFIX DISPLAY
    export MURETA_VIRTUAL=1
    '"$3"' || exit 1
    folder=${SESSION_DIR:-$WINEPREFIX}
    echo "$WINEPREFIX|${DISPLAY#:}|${SESSION_XVFB_PID:-${SESSION_X_PID:-}}|$folder" >"$2.new"
    mv "$2.new" "$2"
    exec sleep infinity' _ "$2" "$work/info" </dev/null >"$work/session.log" 2>&1 &
  child=$!
  for _ in $(seq 1 1200); do
    [ -e "$work/info" ] && break
    kill -0 "$child" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -e "$work/info" ]; then
    fail "the session did not start"
    sed 's/^/  /' "$work/session.log" >&2
    kill_tree "$child"
    child=
    return
  fi
  local prefix number xpid folder
  IFS='|' read -r prefix number xpid folder <"$work/info"
  echo "  prefix $prefix, display :$number (X server $xpid), folder $folder"
  # Not a vacuous check: all of it is there before the kill.
  [ -n "$(prefix_pids "$prefix")" ] || fail "no process of the prefix runs before the kill"
  [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$number-lock" || true)" = "$xpid" ] || fail "no lock names the X server $xpid"
  [ -d "$folder" ] || fail "no folder $folder"
  local xstart
  xstart=$(proc_state "$xpid")
  xstart=${xstart#* }
  still_runs "$xpid" "$xstart" || fail "the X server $xpid does not run before the kill"
  if [ "$4" = tree ]; then kill_tree "$child"; else kill -KILL "$child"; fi
  wait "$child" 2>/dev/null || true
  child=
  local left began=$SECONDS
  while :; do
    left=$(left_over "$prefix" "$number" "$xpid" "$folder" "$xstart")
    [ -n "$left" ] && [ $((SECONDS - began)) -lt 30 ] || break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    fail "30 s after the kill these are left:"
    sed 's/^/  /' <<<"$left" >&2
    # Not to be left for later runs either.
    # shellcheck disable=SC2046
    kill -KILL $(prefix_pids "$prefix") 2>/dev/null || true
    ! still_runs "$xpid" "$xstart" || kill -KILL "$xpid" 2>/dev/null || true
    [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$number-lock" || true)" != "$xpid" ] ||
      rm -f "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"
    rm -rf "$folder"
  else
    echo "  nothing left after about $((SECONDS - began)) s"
  fi
}

session_case "main session, killed as ctest kills" "$root/scripts/wine-session.sh" wine_session_start tree
session_case "main session, its shell killed alone" "$root/scripts/wine-session.sh" wine_session_start shell
session_case "two-monitor session, killed as ctest kills" "$here/two-monitor-session.sh" two_monitor_session_start tree

[ "$failures" = 0 ] || exit 1
echo "passed"
