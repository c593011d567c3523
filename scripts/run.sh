#!/usr/bin/env bash
# Installs what is missing, builds Mureta.exe and runs it under Wine until its window is closed or
# this script is interrupted (Ctrl-C, SIGINT, SIGTERM). An interrupt closes the program the normal
# way, with a WM_CLOSE to its main window, so that it saves its settings.
#   With a usable DISPLAY the program opens there. Without one it opens inside a Wine desktop on a
#   virtual display (Xvfb), and a screenshot is saved once its window is up.
# Environment:
#   WINEPREFIX         the Wine prefix, kept between runs so the settings survive (default ~/.wine)
#   MURETA_BUILD       the build folder (default build/)
#   MURETA_SCREENSHOT  where the virtual display's screenshot goes (default <build>/mureta-screen.png)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh Mureta
build=$(cd "${MURETA_BUILD:-build}" && pwd)
exe=$build/Mureta.exe
screenshot=${MURETA_SCREENSHOT:-$build/mureta-screen.png}

export WINEPREFIX=${WINEPREFIX:-$HOME/.wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
# The program's texts are Chinese; Wine takes its code page and fonts from the locale.
export LANG=zh_CN.UTF-8
unset LC_ALL

xvfb=
desktop=
program=
interrupted=0
work=$(mktemp -d "${TMPDIR:-/tmp}/mureta-run.XXXXXX")

# A sleep that an interrupt may cut short.
nap() { sleep "$1" || true; }

# Ends a process of ours: politely, then for sure; waits at most about `tenths` tenths of a second.
stop_process() {
  local pid=$1 tenths=$2 i
  # Its exit status is the process's own, a failure for one that was killed or gave up.
  kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
  kill "$pid" 2>/dev/null || true
  for i in $(seq 1 "$tenths"); do kill -0 "$pid" 2>/dev/null || break; nap 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return 0
}

cleanup() {
  set +e
  local i
  if [ -n "$desktop" ]; then
    # The desktop ends by itself once its last program has gone; give it a moment first.
    for i in $(seq 1 100); do kill -0 "$desktop" 2>/dev/null || break; nap 0.1; done
    stop_process "$desktop" 30
  fi
  if [ -n "$xvfb" ]; then
    stop_process "$xvfb" 30
    echo "stopped the virtual display ${DISPLAY:-}"
  fi
  rm -rf "$work"
  return 0
}
trap cleanup EXIT
# Noted here and acted on in the main loop, which closes the program and then ends.
trap 'interrupted=1' INT TERM

# Linux processes of Mureta.exe in this prefix on this display (another run may use another);
# not the launcher whose command line merely names it.
program_pids() {
  local p name environ
  for p in $(pgrep -u "$(id -u)" -f 'Mureta\.exe' || true); do
    name=$(tr '\0' '\n' 2>/dev/null <"/proc/$p/cmdline" | sed -n 1p) || continue
    [ "${name##*[/\\]}" = Mureta.exe ] || continue
    environ=$(tr '\0' '\n' 2>/dev/null <"/proc/$p/environ") || continue
    grep -qxF "WINEPREFIX=$WINEPREFIX" <<<"$environ" || continue
    grep -qxF "DISPLAY=$DISPLAY" <<<"$environ" || continue
    echo "$p"
  done
  return 0
}

# shellcheck source=scripts/virtual-display.sh
. scripts/virtual-display.sh
start_xvfb() {
  # Its own session, so that a Ctrl-C meant for this script does not end the display first.
  virtual_display_start setsid || exit 1
  xvfb=$VIRTUAL_DISPLAY_PID
}

# Number of pixels in which two screenshots differ (compare prints it on its error stream).
# shellcheck disable=SC2069
differ() { compare -metric AE "$1" "$2" null: 2>&1 >/dev/null || true; }

# Saves a screenshot once the program's window has been drawn: the screen has changed from the
# empty desktop and has stopped changing.
save_screenshot() {
  local i previous=
  for i in $(seq 1 100); do
    [ "$interrupted" = 0 ] && [ -n "$(program_pids)" ] || return 0
    import -window root "$work/now.png" 2>/dev/null || true
    if [ -n "$previous" ] && [ "$(differ "$work/empty.png" "$work/now.png")" != 0 ] &&
       [ "$(differ "$previous" "$work/now.png")" = 0 ]; then
      cp "$work/now.png" "$screenshot"
      echo "screenshot of the virtual display: $screenshot"
      return 0
    fi
    cp "$work/now.png" "$work/previous.png"
    previous=$work/previous.png
    nap 0.3
  done
  [ -f "$work/now.png" ] && cp "$work/now.png" "$screenshot"
  echo "screenshot of the virtual display (the window had not settled): $screenshot"
}

virtual=1
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  virtual=0
  echo "display: $DISPLAY"
else
  start_xvfb
  echo "no usable display; virtual display $DISPLAY (Xvfb, 1280x1024) with a Wine desktop"
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the Wine prefix $WINEPREFIX"
  WINEARCH=win64 wineboot -i >/dev/null 2>&1 || true
  # The new prefix's server writes its registry files when it ends.
  wineserver -w
fi
if ! grep -q '^#arch=win64' "$WINEPREFIX/system.reg" 2>/dev/null; then
  echo "error: $WINEPREFIX is not a 64-bit Wine prefix; Mureta.exe needs one (set WINEPREFIX to another folder)" >&2
  exit 1
fi
settings="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/Mureta/settings.TORVA"
# Interrupted before the program started: nothing to close.
[ "$interrupted" = 0 ] || exit 130

if [ "$virtual" = 0 ]; then
  (cd "$build" && exec setsid wine "$exe" </dev/null >/dev/null 2>&1) &
else
  # The desktop first, alone, so the screenshot can tell the program's window from it.
  setsid wine explorer /desktop=mureta,1280x1024 </dev/null >/dev/null 2>&1 &
  desktop=$!
  # Titled "Wine desktop" by Wine 8, "mureta - Wine 桌面" by Wine 10 in this locale; Wine 10 may
  # end this first one at once, and the program's start then brings the desktop up itself.
  for i in $(seq 1 300); do
    xdotool search --name 'Wine (desktop|桌面)' >/dev/null 2>&1 && break
    kill -0 "$desktop" 2>/dev/null || break
    nap 0.1
  done
  import -window root "$work/empty.png" 2>/dev/null || true
  (cd "$build" && exec setsid wine explorer /desktop=mureta,1280x1024 "$exe" </dev/null >/dev/null 2>&1) &
fi

# An interrupt meanwhile is acted on once the program is up, so that it is not left running.
for i in $(seq 1 600); do
  program=$(program_pids | sed -n 1p)
  [ -n "$program" ] && break
  nap 0.1
done
if [ -z "$program" ]; then
  echo "error: Mureta.exe did not start" >&2
  exit 1
fi
echo "Mureta.exe is running (Linux process $program, Wine prefix $WINEPREFIX)"
echo "settings file: $settings"
[ -z "$desktop" ] || save_screenshot
if [ -z "$desktop" ]; then
  echo "close its window, or press Ctrl-C, to end it"
else
  echo "press Ctrl-C (or send SIGINT or SIGTERM) to end it"
fi

while kill -0 "$program" 2>/dev/null && [ "$interrupted" = 0 ]; do nap 0.2; done

if [ "$interrupted" = 1 ] && kill -0 "$program" 2>/dev/null; then
  echo "interrupted: closing Mureta.exe"
  # Without /f, Wine's taskkill posts WM_CLOSE to the top-level windows of every Mureta.exe of
  # this prefix that it can see: the program's own way to end, which saves its settings. It sees
  # the windows of its own desktop only, so on the virtual display it runs inside the same one.
  # Asked again every few seconds, in case the window did not exist yet at the first request.
  for i in $(seq 0 199); do
    kill -0 "$program" 2>/dev/null || break
    if [ $((i % 30)) = 0 ]; then
      if [ -n "$desktop" ]; then
        wine explorer /desktop=mureta,1280x1024 taskkill /im Mureta.exe </dev/null >/dev/null 2>&1 || true
      else
        wine taskkill /im Mureta.exe </dev/null >/dev/null 2>&1 || true
      fi
    fi
    nap 0.1
  done
  if kill -0 "$program" 2>/dev/null; then
    echo "Mureta.exe did not close within 20 s; ending it without saving its settings" >&2
    kill "$program" 2>/dev/null || true
  fi
fi
echo "Mureta.exe has ended"
if [ -f "$settings" ]; then
  echo "settings file: $settings ($(od -An -tx1 -v "$settings" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'))"
else
  echo "no settings file at $settings"
fi
