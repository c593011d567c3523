# Sourced by the run and test scripts: a Wine prefix with a Wine-drawn desktop on an X display.
#   MURETA_PREFIX   the prefix to use (default: a new throwaway one)
#   MURETA_VIRTUAL  1 to use a virtual display even when DISPLAY is set
# Defines wine_session_start and wine_session_stop. A reaper (session-reaper.sh) cleans up the
# session when this shell ends without wine_session_stop, as when a test's timeout kills it.

# shellcheck source=scripts/virtual-display.sh
. "$(dirname "${BASH_SOURCE[0]}")/virtual-display.sh"
# shellcheck source=scripts/session-reaper.sh
. "$(dirname "${BASH_SOURCE[0]}")/session-reaper.sh"

wine_session_start() {
  export LANG=${MURETA_LANG:-zh_CN.UTF-8}
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  export WINEARCH=win64
  # A reaper that the caller started for more than the session is the caller's to stop.
  SESSION_OWN_REAPER=0
  if [ -z "${SESSION_REAPER_NOTES:-}" ] || [ "${SESSION_REAPER_OWNER:-}" != "$$" ]; then
    session_reaper_start
    SESSION_OWN_REAPER=1
  fi
  SESSION_OWN_PREFIX=0
  if [ -z "${MURETA_PREFIX:-}" ]; then
    MURETA_PREFIX=$(mktemp -d "${TMPDIR:-/tmp}/mureta-prefix.XXXXXX")
    SESSION_OWN_PREFIX=1
    session_reaper_remove "$MURETA_PREFIX"
  fi
  session_reaper_prefix "$MURETA_PREFIX"
  export WINEPREFIX=$MURETA_PREFIX
  SESSION_XVFB_PID=
  if [ -z "${DISPLAY:-}" ] || [ "${MURETA_VIRTUAL:-0}" = 1 ]; then
    virtual_display_start || return 1
    SESSION_XVFB_PID=$VIRTUAL_DISPLAY_PID
  fi
  # Each step says what failed: a caller under set -e would otherwise end without a word.
  local rc=0
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || rc=$?
    [ "$rc" = 0 ] || echo "warning: wineboot -i in $WINEPREFIX exited with $rc" >&2
    # One Wine-drawn desktop for every program of the prefix: frames, a taskbar, a tray.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d shell /f >/dev/null 2>&1 &&
      wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v shell /d 1280x1024 /f >/dev/null 2>&1 ||
      { echo "error: the desktop could not be set in $WINEPREFIX (exit $?)" >&2; return 1; }
    # The server writes the registry out as it ends; the prefix is judged by what it left.
    wineserver -w || rc=$?
    [ -f "$WINEPREFIX/system.reg" ] ||
      { echo "error: no Wine prefix was made in $WINEPREFIX (exit $rc)" >&2; return 1; }
  fi
  wineserver -p || { echo "error: the wineserver of $WINEPREFIX could not be started (exit $?)" >&2; return 1; }
  wine_session_desktop
}

# Starts the desktop now, apart from any program: whichever process starts it hands it its
# standard output, which would then stay open after that process has ended. Wine 10 may end
# the first one started in a new session at once, so it is started again until its window is
# there (titled "Wine desktop" by Wine 8, "shell - Wine 桌面" by Wine 10 in this locale).
wine_session_desktop() {
  local j k launcher
  for k in 1 2 3; do
    setsid wine explorer /desktop=shell,1280x1024 </dev/null >/dev/null 2>&1 &
    launcher=$!
    for j in $(seq 1 100); do
      xdotool search --name 'Wine (desktop|桌面)' >/dev/null 2>&1 && break 2
      kill -0 "$launcher" 2>/dev/null || break
      sleep 0.1
    done
  done
}

# Ends every process of the session's prefix and starts its server and desktop again: a setting
# that Wine reads as a process starts (such as the X11 driver's) holds for all of them from then.
wine_session_restart() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p || { echo "error: the wineserver of $WINEPREFIX could not be started again (exit $?)" >&2; return 1; }
  wine_session_desktop
}

wine_session_stop() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  [ -n "$SESSION_XVFB_PID" ] && kill "$SESSION_XVFB_PID" 2>/dev/null && wait "$SESSION_XVFB_PID" 2>/dev/null
  [ "$SESSION_OWN_PREFIX" = 1 ] && rm -rf "$MURETA_PREFIX"
  [ "${SESSION_OWN_REAPER:-0}" = 1 ] && session_reaper_stop
  return 0
}
