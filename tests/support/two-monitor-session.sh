# shellcheck shell=bash
# Sourced by tests that need Wine to see more than one monitor: a virtual X display split into
# monitors, and a fresh Wine prefix without a Wine desktop (a Wine desktop is always one monitor).
#   MURETA_MONITORS  the monitors, as "WxH+X+Y ..." in X screen pixels; the first is the primary
#                    (default: "1024x768+0+0 1024x768+1024+0", two side by side)
#   MURETA_UNMANAGED 1 to have Wine place its windows itself (override-redirect), so that hiding
#                    or destroying a top-level window does not wait for a window manager
#   MURETA_X_SERVER  xvfb (the default): one Xvfb screen split into RandR 1.5 monitors, read
#                    through Xinerama (enough for Wine 8); dummy: Xorg with its dummy driver, one
#                    RandR output per monitor (needed by Wine 10; as root, with the packages
#                    xserver-xorg-core, xserver-xorg-video-dummy and x11-xserver-utils, and Xorg
#                    takes a virtual terminal, so it is not the default)
# Defines two_monitor_session_start and two_monitor_session_stop; a reaper (session-reaper.sh)
# cleans up should the sourcing shell end without the stop. Start exports DISPLAY,
# WINEPREFIX and the other Wine variables, and MURETA_X_ORIGIN, the X position of the primary's
# top-left corner, which is (0, 0) in Windows screen coordinates.
#
# Why two servers (Debian 13: Wine 10.0, Xorg 1.21.1.16, dummy driver 0.4.0):
# - Wine 10 takes each monitor's rectangle from its adapter's current display mode. Without
#   XRandR that mode comes from Wine's fallback, which knows only the primary's size at 0,0, so
#   the Xvfb way below gives two monitors both at (0,0)-(1024,768).
# - The dummy driver has 16 RandR outputs (DUMMY0 connected); `xrandr --addmode` connects another
#   and a mode with a position puts it beside the first. Wine then reads the outputs and CRTCs
#   and sees the default layout side by side; "800x600+1024+0 1024x768+0+0" gives primary
#   (0,0)-(800,600) and (-1024,0)-(0,768), as Wine 8 on Xvfb. Xorg runs only as root here.
#
# How the Xvfb way works, and what was measured (Debian 12: Wine 8.0, Xvfb 21.1.7):
# - Wine's X11 driver takes its monitors from the RandR 1.4 outputs and CRTCs when the server has
#   RandR 1.4 and a connected output, and from Xinerama otherwise. Xvfb has one output ("screen")
#   however many -screen options it gets, so Wine sees one monitor there, also with RandR 1.5
#   monitors added by `xrandr --setmonitor`. Two -screen with +xinerama do not help either way:
#   Xvfb puts both Xinerama heads at 0,0.
# - `xrandr --setmonitor` on its own changes nothing lasting: the server drops the monitors a
#   client made when that client disconnects, and xrandr exits at once. x-monitors.py makes them
#   and stays connected for the whole session.
# - Xvfb's Xinerama answer follows the RandR 1.5 monitors (`xdpyinfo -ext XINERAMA` lists one head
#   per monitor, the primary first). With UseXRandR=N in the prefix Wine reads Xinerama and
#   reports the monitors; Wine puts the primary's corner at (0, 0), so a monitor left of it has
#   negative coordinates. The setting must be in place before the prefix's desktop process
#   starts: the one wineboot leaves running keeps reporting one monitor until the server restarts.
# - Measured with "640x1024+0+0 640x1024+640+0" on a 1280x1024 Xvfb: SM_CMONITORS 2, monitors
#   (0,0)-(640,1024) primary and (640,0)-(1280,1024), work areas the same (no taskbar),
#   SM_CXSCREEN x SM_CYSCREEN 640x1024, virtual screen 0,0 1280x1024; MonitorFromWindow gives the
#   right monitor for a window at x 100 and one at x 800. With "800x600+1024+0 1024x768+0+0":
#   primary (0,0)-(800,600), the other (-1024,0)-(0,768), virtual screen -1024,0 1824x768, and
#   windows at x -900 and 100 on the right ones.
# - ClipCursor on the second monitor holds the X pointer: xdotool mousemove to the far corners
#   lands on the clip rectangle's edges; SetCursorPos outside is clamped. SetForegroundWindow works
#   for windows on either monitor (GetForegroundWindow agrees).
# - EnumDisplaySettings(ENUM_CURRENT_SETTINGS) without RandR reports the primary's size only; for
#   the second adapter it gives 0x0 at 0,0.
# - There is no window manager: windows get no frames, and hiding or destroying a top-level
#   window takes about 2 s (measured 2004 ms for SW_HIDE, 2009 ms for DestroyWindow). With
#   MURETA_UNMANAGED=1 (Managed=N) they take 1 ms and 10 ms, and foreground, ClipCursor, typing
#   into an edit box and clicking a button with xdotool on the second monitor work as before.
#   Either way tray icons go into a small "Wine System Tray" window at the top-left of the X
#   screen (3,22 160x20 managed, 0,0 166x45 unmanaged), not into a taskbar.
# - A session costs about 11 s, nearly all of it wineboot -i and the server restart.

# Starts the X server of the session on display :$1, $2 x $3 pixels, in the background.
two_monitor_server() {
  local n=$1 width=$2 height=$3
  case "$SESSION_SERVER" in
    dummy)
      mkdir -p "$SESSION_DIR/xorg.conf.d"
      cat >"$SESSION_DIR/xorg.conf" <<EOF
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam $(( (width * height * 4 + 1023) / 1024 + 4096 ))
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual $width $height
  EndSubSection
EndSection
EOF
      Xorg ":$n" -config "$SESSION_DIR/xorg.conf" -configdir "$SESSION_DIR/xorg.conf.d" \
        -logfile "$SESSION_DIR/xorg.log" -noreset -nolisten tcp -keeptty -novtswitch -sharevts \
        </dev/null >/dev/null 2>&1 &
      ;;
    xvfb)
      Xvfb ":$n" -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
      ;;
    *)
      echo "two-monitor-session: MURETA_X_SERVER is dummy or xvfb, not $SESSION_SERVER" >&2
      return 1
      ;;
  esac
}

two_monitor_session_start() {
  SESSION_WINEPREFIX='' SESSION_MONITORS_PID='' SESSION_X_PID='' SESSION_DIR='' SESSION_SERVER=''
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  # shellcheck source=scripts/session-reaper.sh
  . "$here/../../scripts/session-reaper.sh"
  session_reaper_start
  export LANG=${MURETA_LANG:-zh_CN.UTF-8}
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  export WINEARCH=win64
  local monitors=${MURETA_MONITORS:-"1024x768+0+0 1024x768+1024+0"}
  local width=0 height=0 origin='' rect w h x y modes
  for rect in $monitors; do
    if [[ ! $rect =~ ^([1-9][0-9]{0,4})x([1-9][0-9]{0,4})\+([0-9]{1,5})\+([0-9]{1,5})$ ]]; then
      echo "two-monitor-session: not a monitor rectangle WxH+X+Y: $rect" >&2
      return 1
    fi
    w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
    [ -n "$origin" ] || origin="$x,$y"
    [ $((x + w)) -gt "$width" ] && width=$((x + w))
    [ $((y + h)) -gt "$height" ] && height=$((y + h))
  done
  export MURETA_X_ORIGIN=$origin
  local count
  count=$(wc -w <<<"$monitors")

  SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/mureta-monitors.XXXXXX")
  session_reaper_remove "$SESSION_DIR"
  # Xorg takes a virtual terminal even with the dummy driver, so it runs only when asked for.
  SESSION_SERVER=${MURETA_X_SERVER:-xvfb}
  case "$SESSION_SERVER" in
    dummy|xvfb) ;;
    *)
      echo "two-monitor-session: MURETA_X_SERVER is dummy or xvfb, not $SESSION_SERVER" >&2
      return 1
      ;;
  esac
  local n started=0
  for n in $(seq 90 199); do
    # Free here and also in the abstract socket namespace, which a server in another root
    # (a chroot on this machine) shares with us.
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] ||
       grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null; then
      continue
    fi
    export DISPLAY=":$n"
    two_monitor_server "$n" "$width" "$height"
    SESSION_X_PID=$!
    session_reaper_display "$n" "$SESSION_X_PID"
    # Ours once its lock names it and it answers; another session starting at the same moment
    # may have taken the number, and then the next one is tried.
    for _ in $(seq 1 100); do
      if [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$n-lock")" = "$SESSION_X_PID" ] && xdpyinfo >/dev/null 2>&1; then
        started=1
        break
      fi
      kill -0 "$SESSION_X_PID" 2>/dev/null || break
      sleep 0.1
    done
    [ "$started" = 1 ] && break
    kill "$SESSION_X_PID" 2>/dev/null || true
    wait "$SESSION_X_PID" 2>/dev/null || true
  done
  if [ "$started" != 1 ]; then
    echo "two-monitor-session: $SESSION_SERVER did not start on any display from :90 (${width}x${height})" >&2
    [ -f "$SESSION_DIR/xorg.log" ] && grep '(EE)' "$SESSION_DIR/xorg.log" >&2
    return 1
  fi

  if [ "$SESSION_SERVER" = dummy ]; then
    # One output per monitor, DUMMY0 first, each showing a mode of the monitor's size.
    local i=0 clock layout=(--fb "${width}x${height}")
    for rect in $monitors; do
      [[ $rect =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]
      w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
      modes=$(xrandr)
      if ! grep -q "^  *mureta-${w}x${h} " <<<"$modes"; then
        clock=$(( (w + 32) * (h + 3) * 60 / 1000 ))
        xrandr --newmode "mureta-${w}x${h}" "$((clock / 1000)).$(printf %03d $((clock % 1000)))" \
          "$w" $((w + 8)) $((w + 16)) $((w + 32)) "$h" $((h + 1)) $((h + 2)) $((h + 3))
      fi
      xrandr --addmode "DUMMY$i" "mureta-${w}x${h}"
      layout+=(--output "DUMMY$i" --mode "mureta-${w}x${h}" --pos "${x}x${y}")
      [ "$i" = 0 ] && layout+=(--primary)
      i=$((i + 1))
    done
    for (( ; i < 16; i++)); do layout+=(--output "DUMMY$i" --off); done
    xrandr "${layout[@]}"
    local listed
    listed=$(xrandr --listmonitors | sed -n 's|^ *[0-9]*: [+*]* *DUMMY[0-9]* \([0-9]*\)/[0-9]*x\([0-9]*\)/[0-9]*\(+[0-9]*+[0-9]*\) .*|\1x\2\3|p' | tr '\n' ' ')
    if [ "$listed" != "$monitors " ]; then
      echo "two-monitor-session: the display lists the monitors $listed, not $monitors" >&2
      return 1
    fi
  else
    # shellcheck disable=SC2086 # one argument per monitor
    python3 "$here/x-monitors.py" $monitors >"$SESSION_DIR/monitors.out" 2>&1 </dev/null &
    SESSION_MONITORS_PID=$!
    session_reaper_pid "$SESSION_MONITORS_PID"
    for _ in $(seq 1 100); do
      grep -q '^ready$' "$SESSION_DIR/monitors.out" && break
      kill -0 "$SESSION_MONITORS_PID" 2>/dev/null || break
      sleep 0.1
    done
    local heads
    heads=$(xdpyinfo -ext XINERAMA 2>/dev/null | grep -c '^  head #' || true)
    if ! grep -q '^ready$' "$SESSION_DIR/monitors.out" || [ "$heads" != "$count" ]; then
      echo "two-monitor-session: the display has $heads Xinerama heads, not $count" >&2
      cat "$SESSION_DIR/monitors.out" >&2
      return 1
    fi
  fi

  SESSION_OWN_PREFIX=0
  if [ -z "${MURETA_PREFIX:-}" ]; then
    MURETA_PREFIX=$SESSION_DIR/prefix
    SESSION_OWN_PREFIX=1
  fi
  export WINEPREFIX=$MURETA_PREFIX
  SESSION_WINEPREFIX=$WINEPREFIX
  session_reaper_prefix "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    if [ "$SESSION_SERVER" = xvfb ]; then
      # Xinerama instead of RandR's outputs: the monitors above are not outputs.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /d N /f >/dev/null 2>&1
    fi
    if [ "${MURETA_UNMANAGED:-0}" = 1 ]; then
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    fi
    # The desktop process that wineboot started has read the displays the other way; a killed
    # server still saves the registry.
    wineserver -k
    wineserver -w
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  # Start the prefix's desktop process now, apart from any program: whichever process starts it
  # hands it its standard output, which would then stay open after that process has ended.
  wine rundll32 user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1
}

two_monitor_session_stop() {
  # Only the session's own server: before a prefix is chosen, WINEPREFIX would mean ~/.wine.
  if [ -n "${SESSION_WINEPREFIX:-}" ]; then
    WINEPREFIX=$SESSION_WINEPREFIX wineserver -k 2>/dev/null || true
    WINEPREFIX=$SESSION_WINEPREFIX wineserver -w 2>/dev/null || true
  fi
  SESSION_WINEPREFIX=''
  local pid
  for pid in "${SESSION_MONITORS_PID:-}" "${SESSION_X_PID:-}"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  SESSION_MONITORS_PID='' SESSION_X_PID=''
  # A throwaway prefix lies inside the session's folder.
  [ -n "${SESSION_DIR:-}" ] && rm -rf "$SESSION_DIR"
  [ "${SESSION_OWN_PREFIX:-0}" = 1 ] && unset MURETA_PREFIX
  declare -F session_reaper_stop >/dev/null && session_reaper_stop
  return 0
}
