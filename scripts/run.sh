#!/usr/bin/env bash
# Installs what is missing, builds Mureta.exe and runs it under Wine until it ends or this script
# is interrupted (Ctrl-C, SIGINT, SIGTERM). An interrupt closes the program the normal way, with a
# WM_CLOSE to its main window, so that it saves its settings.
#   scripts/run.sh [OPTION...]              Mureta.exe started with these options (--hotkey Ctrl+Alt+L ...)
#   scripts/run.sh --with PROGRAM [ARG...]  another Windows program started beside the running one
#                                           (winemine, notepad, a path to an .exe), where Mureta sees it
#   scripts/run.sh --send OPTION...         a second start of Mureta.exe beside the running one, such as
#                                           --stop, --exit or a new rule; its exit code is this command's
#   --with and --send run in the language of the running Mureta, whatever MURETA_LANG says now.
#   With a usable DISPLAY the program opens there. Without one it opens inside a Wine desktop on a
#   virtual display (Xvfb), and a screenshot is saved once its window is up. A program started with
#   plain `wine` would open outside that desktop, where Mureta cannot see it: --with and --send
#   start theirs inside it.
# Environment:
#   WINEPREFIX         the Wine prefix, kept between runs so the settings survive (default ~/.wine)
#   MURETA_BUILD       the build folder (default build/)
#   MURETA_SCREENSHOT  where the virtual display's screenshot goes (default <build>/mureta-screen.png)
set -euo pipefail
# Wine's starts in a layout where its loader's heap cannot take Wine's fixed page.
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/wine-layout.sh"
wine_fixed_layout "$@"
cd "$(dirname "$0")/.."

# `scripts/run.sh 2>&1 | tee log` and Ctrl-C: the reader goes first, and a write to it must not end
# this script before it has closed Mureta. Writes to it then fail, and the messages ignore that.
trap '' PIPE
say() { printf '%s\n' "$*" 2>/dev/null || true; }
warn() { printf '%s\n' "$*" >&2 2>/dev/null || true; }

# Each step that fails says which it was and why, in a line of its own.
step() {
  local name=$1 rc=0
  shift
  "$@" || rc=$?
  [ "$rc" = 0 ] || { warn "run.sh: the step '$name' failed (exit $rc)"; exit "$rc"; }
}

mode=run
case "${1:-}" in
  --with | --send)
    mode=${1#--}
    shift
    if [ $# = 0 ]; then
      warn "usage: scripts/run.sh --with PROGRAM [ARGUMENT...] | --send OPTION... (e.g. --send --stop)"
      exit 2
    fi
    ;;
esac

export WINEPREFIX=${WINEPREFIX:-$HOME/.wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
# The program's texts are Chinese; Wine takes its code page and fonts from the locale.
export LANG=${MURETA_LANG:-zh_CN.UTF-8}
unset LC_ALL
desktop_name=mureta
desktop_size=1280x1024
# Where the running Mureta of this prefix says on which display it is; --with and --send read it.
prefix_sum=$(sha256sum <<<"$WINEPREFIX")
state=${TMPDIR:-/tmp}/mureta-run.$(id -u).${prefix_sum:0:16}

if [ "$mode" != run ]; then
  if [ ! -f "$state" ]; then
    warn "run.sh: no Mureta that scripts/run.sh started runs in the Wine prefix $WINEPREFIX; start one first with scripts/run.sh"
    exit 1
  fi
  run_pid='' on_desktop='' exe=''
  while IFS='=' read -r key value; do
    case $key in
      pid) run_pid=$value ;;
      display) export DISPLAY=$value ;;
      desktop) on_desktop=$value ;;
      exe) exe=$value ;;
      # A box of the second start, or the program beside it, in another language than the
      # running Mureta's would read as another program's.
      lang) export LANG=$value ;;
    esac
  done <"$state"
  if [ -z "$run_pid" ] || ! kill -0 "$run_pid" 2>/dev/null; then
    warn "run.sh: the scripts/run.sh that started Mureta in $WINEPREFIX has ended"
    exit 1
  fi
  if [ "$mode" = with ]; then
    if [ "$on_desktop" = 1 ]; then
      setsid wine explorer "/desktop=$desktop_name,$desktop_size" "$@" </dev/null >/dev/null 2>&1 &
    else
      setsid wine "$@" </dev/null >/dev/null 2>&1 &
    fi
    say "started $1 beside Mureta on display $DISPLAY"
    exit 0
  fi
  rc=0
  if [ "$on_desktop" = 1 ]; then
    # Started through explorer /desktop=… its exit code would be lost: for the moment of this start
    # Mureta.exe is sent to the desktop by the per-program setting that winecfg writes.
    key='HKCU\Software\Wine\AppDefaults\Mureta.exe'
    step "send Mureta.exe to the Wine desktop (wine reg)" \
      wine reg add "$key\\Explorer" /v Desktop /d "$desktop_name" /f </dev/null >/dev/null 2>&1
    (cd "$(dirname "$exe")" && exec wine "$exe" "$@" </dev/null >/dev/null 2>&1) || rc=$?
    wine reg delete "$key" /f </dev/null >/dev/null 2>&1 || warn "run.sh: could not remove $key from $WINEPREFIX"
  else
    (cd "$(dirname "$exe")" && exec wine "$exe" "$@" </dev/null >/dev/null 2>&1) || rc=$?
  fi
  say "Mureta.exe $*: exit code $rc"
  exit "$rc"
fi

step "install the packages (scripts/install-deps.sh)" scripts/install-deps.sh
step "build Mureta.exe (scripts/build.sh)" scripts/build.sh Mureta
build=$(cd "${MURETA_BUILD:-build}" && pwd)
exe=$build/Mureta.exe
screenshot=${MURETA_SCREENSHOT:-$build/mureta-screen.png}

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

# Linux processes of Windows programs in this prefix on this display, as "pid name" lines; not
# the launcher whose command line merely names one.
prefix_programs() {
  local p name environ
  for p in $(pgrep -u "$(id -u)" -f '\.exe' || true); do
    name=$(tr '\0' '\n' 2>/dev/null <"/proc/$p/cmdline" | sed -n 1p) || continue
    name=${name##*[/\\]}
    case $name in *.exe | *.EXE) ;; *) continue ;; esac
    environ=$(tr '\0' '\n' 2>/dev/null <"/proc/$p/environ") || continue
    grep -qxF "WINEPREFIX=$WINEPREFIX" <<<"$environ" || continue
    grep -qxF "DISPLAY=$DISPLAY" <<<"$environ" || continue
    echo "$p $name"
  done
  return 0
}

program_pids() {
  local p name
  while read -r p name; do [ "$name" != Mureta.exe ] || echo "$p"; done < <(prefix_programs)
  return 0
}

# The names of the Windows programs on the display other than Mureta and Wine's own: processes
# of Wine's loader in this prefix, named as they were started ("winemine", "C:\\…\\x.exe"). One
# find looks at every process's loader, so that a busy machine's thousand processes cost little.
other_programs() {
  local link p name names=()
  for link in $(find /proc/[0-9]*/exe -maxdepth 0 -user "$(id -u)" -lname '*/wine*' 2>/dev/null || true); do
    p=${link%/exe}
    grep -qzxF "WINEPREFIX=$WINEPREFIX" "$p/environ" 2>/dev/null || continue
    grep -qzxF "DISPLAY=$DISPLAY" "$p/environ" 2>/dev/null || continue
    name=$(tr '\0' '\n' 2>/dev/null <"$p/cmdline" | sed -n 1p) || continue
    name=${name##*[/\\]}
    case ${name,,} in
      '' | wineserver* | wine | wine64 | *-preloader | mureta.exe | explorer.exe | services.exe | winedevice.exe | \
        plugplay.exe | svchost.exe | rpcss.exe | conhost.exe | wineboot.exe | start.exe | rundll32.exe | tabtip.exe | \
        winemenubuilder.exe | taskkill.exe | reg.exe) continue ;;
    esac
    # As taskkill names it.
    [[ $name == *.* ]] || name=$name.exe
    [[ " ${names[*]} " == *" $name "* ]] || names+=("$name")
  done
  echo "${names[*]}"
}

# In the desktop when there is one, and with its exit code lost; without, on the display.
wine_beside() {
  if [ -n "$desktop" ]; then
    wine explorer "/desktop=$desktop_name,$desktop_size" "$@" </dev/null >/dev/null 2>&1 || true
  else
    wine "$@" </dev/null >/dev/null 2>&1 || true
  fi
}

cleanup() {
  set +e
  local i others
  # Only the run that wrote it takes it away.
  [ ! -f "$state" ] || ! grep -qx "pid=$$" "$state" || rm -f "$state"
  if [ -n "$desktop" ]; then
    others=$(other_programs)
    if [ -n "$others" ]; then
      # The desktop stays while a program is open on it, and the virtual display ends them all.
      say "still open on the Wine desktop: $others; asking them to close (up to 3 s), then the virtual display ends them"
      local names=()
      for i in $others; do names+=(/im "$i"); done
      wine_beside taskkill "${names[@]}"
      for i in $(seq 1 10); do
        others=$(other_programs)
        [ -z "$others" ] && break
        nap 0.3
      done
    fi
    # Once its last program has gone the desktop ends by itself, in a moment; not while one stays.
    if [ -z "$others" ]; then
      for i in $(seq 1 30); do kill -0 "$desktop" 2>/dev/null || break; nap 0.1; done
    fi
    stop_process "$desktop" 10
  fi
  if [ -n "$xvfb" ]; then
    stop_process "$xvfb" 30
    say "stopped the virtual display ${DISPLAY:-}"
  fi
  rm -rf "$work"
  return 0
}
trap cleanup EXIT
# Noted here and acted on in the main loop, which closes the program and then ends.
trap 'interrupted=1' INT TERM

# shellcheck source=scripts/virtual-display.sh
. scripts/virtual-display.sh
start_xvfb() {
  # Its own session, so that a Ctrl-C meant for this script does not end the display first.
  virtual_display_start setsid || return 1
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
      say "screenshot of the virtual display: $screenshot"
      return 0
    fi
    cp "$work/now.png" "$work/previous.png"
    previous=$work/previous.png
    nap 0.3
  done
  [ -f "$work/now.png" ] && cp "$work/now.png" "$screenshot"
  say "screenshot of the virtual display (the window had not settled): $screenshot"
}

virtual=1
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  virtual=0
  say "display: $DISPLAY"
else
  step "start a virtual display (Xvfb)" start_xvfb
  say "no usable display; virtual display $DISPLAY (Xvfb, $desktop_size) with a Wine desktop"
fi

make_prefix() {
  say "creating the Wine prefix $WINEPREFIX"
  WINEARCH=win64 wineboot -i >/dev/null 2>&1 || true
  # The new prefix's server writes its registry files when it ends.
  wineserver -w
}
check_prefix() {
  grep -q '^#arch=win64' "$WINEPREFIX/system.reg" 2>/dev/null && return 0
  warn "error: $WINEPREFIX is not a 64-bit Wine prefix; Mureta.exe needs one (set WINEPREFIX to another folder)"
  return 1
}
[ -f "$WINEPREFIX/system.reg" ] || step "create the Wine prefix (wineboot)" make_prefix
step "check the Wine prefix" check_prefix
settings="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/Mureta/settings.TORVA"
# Interrupted before the program started: nothing to close.
[ "$interrupted" = 0 ] || exit 130

if [ "$virtual" = 0 ]; then
  (cd "$build" && exec setsid wine "$exe" "$@" </dev/null >/dev/null 2>&1) &
else
  # The desktop first, alone, so the screenshot can tell the program's window from it.
  setsid wine explorer "/desktop=$desktop_name,$desktop_size" </dev/null >/dev/null 2>&1 &
  desktop=$!
  # Titled "Wine desktop" by Wine 8, "mureta - Wine 桌面" by Wine 10 in this locale; Wine 10 may
  # end this first one at once, and the program's start then brings the desktop up itself.
  for i in $(seq 1 300); do
    xdotool search --name 'Wine (desktop|桌面)' >/dev/null 2>&1 && break
    kill -0 "$desktop" 2>/dev/null || break
    nap 0.1
  done
  import -window root "$work/empty.png" 2>/dev/null || true
  (cd "$build" && exec setsid wine explorer "/desktop=$desktop_name,$desktop_size" "$exe" "$@" </dev/null >/dev/null 2>&1) &
fi

# An interrupt meanwhile is acted on once the program is up, so that it is not left running.
wait_for_program() {
  local i
  for i in $(seq 1 600); do
    program=$(program_pids | sed -n 1p)
    [ -n "$program" ] && return 0
    nap 0.1
  done
  warn "error: no Linux process of Mureta.exe in $WINEPREFIX on $DISPLAY within 60 s"
  return 1
}
step "start Mureta.exe" wait_for_program
printf 'pid=%s\ndisplay=%s\ndesktop=%s\nexe=%s\nlang=%s\n' "$$" "$DISPLAY" "$virtual" "$exe" "$LANG" >"$state"
say "Mureta.exe${*:+ $*} is running (Linux process $program, Wine prefix $WINEPREFIX)"
say "settings file: $settings"
[ -z "$desktop" ] || save_screenshot
say "another Windows program beside it: scripts/run.sh --with PROGRAM (e.g. winemine); options for it: scripts/run.sh --send --stop"
if [ -z "$desktop" ]; then
  say "close its window, or press Ctrl-C, to end it"
else
  say "press Ctrl-C (or send SIGINT or SIGTERM, or scripts/run.sh --send --exit) to end it"
fi

while kill -0 "$program" 2>/dev/null && [ "$interrupted" = 0 ]; do nap 0.2; done

if [ "$interrupted" = 1 ] && kill -0 "$program" 2>/dev/null; then
  say "interrupted: closing Mureta.exe"
  # Without /f, Wine's taskkill posts WM_CLOSE to the top-level windows of every Mureta.exe of
  # this prefix that it can see: the program's own way to end, which saves its settings. It sees
  # the windows of its own desktop only, so on the virtual display it runs inside the same one.
  # Asked again every few seconds, in case the window did not exist yet at the first request.
  for i in $(seq 0 199); do
    kill -0 "$program" 2>/dev/null || break
    [ $((i % 30)) != 0 ] || wine_beside taskkill /im Mureta.exe
    nap 0.1
  done
  if kill -0 "$program" 2>/dev/null; then
    warn "Mureta.exe did not close within 20 s; ending it without saving its settings"
    kill "$program" 2>/dev/null || true
  fi
fi
say "Mureta.exe has ended"
if [ -f "$settings" ]; then
  say "settings file: $settings ($(od -An -tx1 -v "$settings" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'))"
else
  say "no settings file at $settings"
fi
