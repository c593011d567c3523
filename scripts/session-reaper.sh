#!/usr/bin/env bash
# Sourced by the scripts that start a Wine session (prefix, wineserver, X server): a reaper that
# cleans up after the session when its owner ends without doing so itself. ctest ends a test that
# runs past its timeout with SIGSTOP and then SIGKILL to the process and every descendant it finds
# by parent links, so no trap runs; the wineserver and Wine's service processes have left that
# tree (they are daemons), and the X server's lock and socket stay behind its kill.
#   session_reaper_start          starts the reaper of this shell ($$), once; later calls reuse it
#   session_reaper_pid <pid>      to be ended (a process that may outlive the owner)
#   session_reaper_display <n> <pid>  the X server started for display :n, to be ended, and its
#                                 lock and socket removed when they still name it
#   session_reaper_prefix <dir>   the Wine processes of that prefix, to be ended
#   session_reaper_remove <path>  to be removed, after all of the above
#   session_reaper_stop           the owner has cleaned up: the reaper ends doing nothing
# The reaper is detached (a session of its own, reparented away from the owner), so the kill of the
# owner's tree does not reach it. It polls the owner and acts once it is gone.
#
# Run as "session-reaper.sh --reap <notes> <owner pid> <owner start time>" it is the reaper.

# The start time of a process (clock ticks since boot), empty when there is none: with the pid it
# names one process even after the pid is used again. A zombie counts as none: it has ended, and
# only its parent (often the system's init, which may collect it seconds later) can clear it.
session_reaper_started() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  # shellcheck disable=SC2086 # the fields after the name
  set -- $stat
  case "$1" in Z|X) return 0 ;; esac
  echo "${20}"
}

session_reaper_start() {
  if [ -n "${SESSION_REAPER_NOTES:-}" ] && [ "${SESSION_REAPER_OWNER:-}" = "$$" ]; then
    return 0
  fi
  SESSION_REAPER_NOTES=$(mktemp "${TMPDIR:-/tmp}/mureta-reaper.XXXXXX")
  SESSION_REAPER_OWNER=$$
  # Detached: the subshell ends at once, so the reaper is nobody's descendant here.
  (env -u WINEPREFIX setsid "${BASH_SOURCE[0]}" --reap "$SESSION_REAPER_NOTES" "$$" \
     "$(session_reaper_started $$)" </dev/null >/dev/null 2>&1 &)
}

session_reaper_note() {
  [ -n "${SESSION_REAPER_NOTES:-}" ] && [ "${SESSION_REAPER_OWNER:-}" = "$$" ] || return 0
  printf '%s\n' "$*" >>"$SESSION_REAPER_NOTES"
}
session_reaper_pid() { session_reaper_note pid "$1" "$(session_reaper_started "$1")"; }
session_reaper_display() { session_reaper_note display "$2" "$(session_reaper_started "$2")" "$1"; }
session_reaper_prefix() { session_reaper_note prefix "$1"; }
session_reaper_remove() { session_reaper_note remove "$1"; }

session_reaper_stop() {
  [ -n "${SESSION_REAPER_NOTES:-}" ] && [ "${SESSION_REAPER_OWNER:-}" = "$$" ] || return 0
  rm -f "$SESSION_REAPER_NOTES"
  SESSION_REAPER_NOTES='' SESSION_REAPER_OWNER=''
}

# Linux processes of a Wine prefix: every Wine process and its server carries it in the environment.
session_reaper_prefix_pids() {
  grep -lzxF "WINEPREFIX=$1" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/environ$|\1|'
  return 0
}

session_reaper_reap() {
  local notes=$1 owner=$2 owner_start=$3
  while [ -e "$notes" ] && [ "$(session_reaper_started "$owner")" = "$owner_start" ]; do sleep 0.2; done
  [ -e "$notes" ] || return 0
  local kind a b c lines=() pids=() prefixes=() removes=() displays=()
  mapfile -t lines <"$notes"
  for line in "${lines[@]}"; do
    read -r kind a b c <<<"$line"
    case "$kind" in
      pid) pids+=("$a $b") ;;
      display) pids+=("$a $b"); displays+=("$c $a") ;;
      prefix) prefixes+=("${line#prefix }") ;;
      remove) removes+=("${line#remove }") ;;
    esac
  done
  local prefix entry pid start i
  # The session's own processes that are still the ones noted (the X server among them).
  for entry in "${pids[@]}"; do
    read -r pid start <<<"$entry"
    [ -n "$start" ] && [ "$(session_reaper_started "$pid")" = "$start" ] && kill "$pid" 2>/dev/null
  done
  for entry in "${pids[@]}"; do
    read -r pid start <<<"$entry"
    [ -n "$start" ] || continue
    for i in $(seq 1 50); do
      [ "$(session_reaper_started "$pid")" = "$start" ] || break
      sleep 0.1
    done
    [ "$(session_reaper_started "$pid")" = "$start" ] && kill -KILL "$pid" 2>/dev/null
  done
  # Then the Wine processes, through their server; what is left of them after that, by force.
  for prefix in "${prefixes[@]}"; do
    [ -n "$(session_reaper_prefix_pids "$prefix")" ] || continue
    WINEPREFIX=$prefix timeout 10 wineserver -k >/dev/null 2>&1
    for i in $(seq 1 50); do
      [ -n "$(session_reaper_prefix_pids "$prefix")" ] || break
      sleep 0.1
    done
    # shellcheck disable=SC2046 # one pid each
    kill -KILL $(session_reaper_prefix_pids "$prefix") 2>/dev/null
  done
  # A killed X server leaves its lock and socket; only those that name it go.
  for entry in "${displays[@]}"; do
    read -r i pid <<<"$entry"
    if [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$i-lock")" = "$pid" ]; then
      rm -f "/tmp/.X11-unix/X$i" "/tmp/.X$i-lock"
    fi
  done
  for entry in "${removes[@]}"; do rm -rf "$entry"; done
  rm -f "$notes"
}

if [ "${1:-}" = --reap ] && [ "${BASH_SOURCE[0]}" = "$0" ]; then
  session_reaper_reap "$2" "$3" "$4"
fi
