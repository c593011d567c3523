# shellcheck shell=bash
# Sourced by scripts/run.sh and scripts/wine-session.sh: starts a virtual display (Xvfb) on the
# first display number from 90 on that it can take.
#   virtual_display_start [launcher...]
#     launcher: a command that Xvfb is started through (run.sh gives setsid).
# On success exports DISPLAY, sets VIRTUAL_DISPLAY_PID and returns 0. When no number up to 199
# could be taken it prints why on the error stream and returns 1, leaving DISPLAY as it was.
#
# A number is skipped when it is surely taken: its files under /tmp, or its abstract socket, which
# a server in a chroot or in a container sharing the network shows only there. Those do not show a
# server that took the number a moment ago, so the last word is Xvfb's own: it refuses a taken
# number and ends at once, and, started with SIGUSR1 ignored, it sends its parent a SIGUSR1 once it
# listens (again at each reset, which -noreset rules out). An answer from xdpyinfo alone would not
# do, as the other server may be the one that answers; -displayfd would, but then Xvfb writes no
# lock file for others to see.

virtual_display_start() {
  local n log pid
  log=$(mktemp "${TMPDIR:-/tmp}/mureta-display-log.XXXXXX")
  VIRTUAL_DISPLAY_PID=
  trap 'virtual_display_ready=1' USR1
  # A shell started with SIGUSR1 ignored cannot catch it: then the display is ours once its lock
  # names our Xvfb and it answers while that Xvfb still runs.
  local signalled=1
  [ "$(trap -p USR1)" = "trap -- 'virtual_display_ready=1' SIGUSR1" ] || signalled=0
  for n in $(seq 90 199); do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] ||
       grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null; then
      continue
    fi
    virtual_display_ready=0
    (trap '' USR1; exec "$@" Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset) </dev/null >/dev/null 2>"$log" &
    pid=$!
    # Under a session's reaper (session-reaper.sh), which ends it should the caller be killed.
    ! declare -F session_reaper_display >/dev/null || session_reaper_display "$n" "$pid"
    for _ in $(seq 1 500); do
      if [ "$signalled" = 0 ] && [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$n-lock")" = "$pid" ] &&
         DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        virtual_display_ready=1
      fi
      if [ "$virtual_display_ready" = 1 ] && kill -0 "$pid" 2>/dev/null; then
        # A stray signal later must not end the caller.
        [ "$signalled" = 0 ] || trap : USR1
        export DISPLAY=":$n"
        VIRTUAL_DISPLAY_PID=$pid
        rm -f "$log"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      # Not cut short by an interrupt: the caller's trap acts on it once the display is known.
      sleep 0.02 || true
    done
    # Gone, or not listening after 10 s: the next number.
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ "$signalled" = 0 ] || trap - USR1
  echo "error: no virtual display could be started: Xvfb failed on every display from :90 to :199." >&2
  if [ -s "$log" ]; then
    echo "the last one said:" >&2
    sed 's/^/  /' "$log" >&2
  fi
  rm -f "$log"
  return 1
}
