#!/usr/bin/env bash
# What a running lock costs under Wine, measured on a virtual display in a throwaway prefix.
#   scripts/bench-lock.sh [-t SECONDS] [-n RELEASES] [-e DROPS] [--analyse]
#                         [--lock-only | --command-line | --saved-rules]
#   -t  length of each measuring window (default 10)
#   -n  number of releases, and of moves of the target, timed against each lock (default 200)
#   -e  number of dropped confinements with the cursor put outside, against each way (default 200)
#   --analyse  also the cost of each call of a pass
#   --lock-only     only the lock's figures, without the command line's and the saved rules' after them
#   --command-line  only the command line's figures (rule latency, watching CPU, free key) and
#                   the saved rules' figures after them
#   --saved-rules   only the saved rules' figures (1,000 rules in rules.ini: watching CPU beside
#                   one rule's, latency of the last rule, the file's parse, --save until locked)
# MURETA_BUILD names the build folder (default build-bench). Prints figures; always exits 0
# once the figures are out (the goals are reported as met or NOT MET).
set -euo pipefail
# Wine's starts in a layout where its loader's heap cannot take Wine's fixed page.
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/wine-layout.sh"
wine_fixed_layout "$@"
cd "$(dirname "$0")/.."
seconds=10
releases=200
drops=200
analyse=0
only_lock=0
only_command_line=0
only_saved_rules=0
while [ $# -gt 0 ]; do
  case "$1" in
    -t) seconds=$2; shift 2 ;;
    -n) releases=$2; shift 2 ;;
    -e) drops=$2; shift 2 ;;
    --analyse) analyse=1; shift ;;
    --lock-only) only_lock=1; shift ;;
    --command-line) only_command_line=1; shift ;;
    --saved-rules) only_saved_rules=1; shift ;;
    *) echo "usage: $0 [-t SECONDS] [-n RELEASES] [-e DROPS] [--analyse] [--lock-only | --command-line | --saved-rules]" >&2
       exit 2 ;;
  esac
done
export MURETA_BUILD=${MURETA_BUILD:-build-bench}
# shellcheck source=scripts/quiet-build.sh
. scripts/quiet-build.sh
quiet_build lockbench
quiet_build rulebench
build=$(cd "$MURETA_BUILD" && pwd)

export MURETA_VIRTUAL=1
# Real pointer motion for the figures with the mouse moving (XTest through ctypes).
export MURETA_BENCH_MOVER=$PWD/tests/bench/xmoves.py
# shellcheck source=scripts/wine-session.sh
. scripts/wine-session.sh
wine_session_start
trap wine_session_stop EXIT

# Linux processes of this session only: other sessions on the machine run the same programs.
own_pids() {
  local p environ
  for p in $(pgrep -u "$(id -u)" -f "$1" || true); do
    environ=$(tr '\0' '\n' 2>/dev/null <"/proc/$p/environ") || continue
    grep -qxF "WINEPREFIX=$WINEPREFIX" <<<"$environ" && echo "$p"
  done
  return 0
}
wait_pid() {
  local p i
  for i in $(seq 1 100); do
    p=$(own_pids "$1" | sed -n 1p)
    [ -n "$p" ] && { echo "$p"; return 0; }
    sleep 0.05
  done
  return 1
}
now() { date +%s.%N; }

xvfb=${SESSION_XVFB_PID:-0}
bench() { (cd "$build/tests" && wine ./lockbench.exe "$@"); }
rulebench() { (cd "$build/tests" && wine ./rulebench.exe "$@"); }

# The command line's locks: a rule's latency, the CPU of a program that watches a rule while
# nothing matches (the window in front unchanged, then changing four times a second), the free key.
# CPU time of all threads of a Linux process in nanoseconds (the scheduler's own count).
# %.0f: mawk's %d stops at 2^31 - 1, about 2.1 s of CPU.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }
ns_per_s() { awk -v a="$1" -v b="$2" -v t0="$3" -v t1="$4" 'BEGIN { printf "%.2f", (b - a) / 1e6 / (t1 - t0) }'; }
# Real pointer motion at a steady rate while a window is measured (tests/bench/xmoves.py).
mover_dir=$(mktemp -d)
mover_start() {
  rm -f "$mover_dir"/ready "$mover_dir"/stop "$mover_dir"/report
  python3 "$MURETA_BENCH_MOVER" "$1" --ready "$mover_dir/ready" --stop "$mover_dir/stop" --report "$mover_dir/report" &
  mover_pid=$!
  for _ in $(seq 1 200); do
    [ -f "$mover_dir/ready" ] && return 0
    sleep 0.05
  done
  echo "error: xmoves.py did not start" >&2
  return 1
}
# Stops it; mover_made: the moves a second it made. In the shell that started it (a command
# substitution could not wait for it).
mover_stop() {
  touch "$mover_dir/stop"
  wait "$mover_pid" || true
  mover_made=$(awk '{ printf "%.0f", ($2 > 0 ? $1 / $2 : 0) }' "$mover_dir/report" 2>/dev/null) || mover_made=0
}
# One Linux thread: its CPU in nanoseconds and its voluntary context switches (its wakes), -1
# when it is gone.
task_ns() { awk '{ printf "%.0f", $1 }' "/proc/$1/task/$2/schedstat" 2>/dev/null || echo -1; }
task_wakes() {
  local v
  v=$(sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$1/task/$2/status" 2>/dev/null) || true
  echo "${v:--1}"
}
# One window of $seconds with nothing else of the bench running: "PROCESS WORKER SERVER XVFB WAKES",
# CPU ms/s of the whole process, of its thread TID (n/a without one), of the wineserver and Xvfb,
# and the thread's wakes a second. The server is read innermost.
#   measure_window PID TID SERVER
measure_window() {
  local w0=-1 v0=-1 w1=-1 v1=-1 m0 m1 s0 s1 x0 x1 t0 t1
  if [ -n "$2" ]; then w0=$(task_ns "$1" "$2"); v0=$(task_wakes "$1" "$2"); fi
  m0=$(cpu_ns "$1"); x0=$(cpu_ns "$xvfb"); s0=$(cpu_ns "$3"); t0=$(now)
  sleep "$seconds"
  s1=$(cpu_ns "$3"); t1=$(now); x1=$(cpu_ns "$xvfb"); m1=$(cpu_ns "$1")
  if [ -n "$2" ]; then w1=$(task_ns "$1" "$2"); v1=$(task_wakes "$1" "$2"); fi
  awk -v m0="$m0" -v m1="$m1" -v w0="$w0" -v w1="$w1" -v s0="$s0" -v s1="$s1" -v x0="$x0" -v x1="$x1" \
      -v v0="$v0" -v v1="$v1" -v t0="$t0" -v t1="$t1" 'BEGIN {
    t = t1 - t0
    printf "%.3f %s %.3f %.3f %s\n", (m1 - m0) / 1e6 / t, (w0 < 0 || w1 < 0) ? "n/a" : sprintf("%.3f", (w1 - w0) / 1e6 / t),
      (s1 - s0) / 1e6 / t, (x1 - x0) / 1e6 / t, (v0 < 0 || v1 < 0) ? "n/a" : sprintf("%.1f", (v1 - v0) / t) }'
}
# Each rate of the mouse in turn, one window each: "RATE MADE FIGURES..." lines.
#   rate_windows PID TID SERVER
rate_windows() {
  local rate made figures
  for rate in 0 100 500 2000; do
    made=0
    if [ "$rate" != 0 ]; then mover_start "$rate" || return 1; fi
    sleep 0.3
    figures=$(measure_window "$1" "$2" "$3")
    if [ "$rate" != 0 ]; then
      mover_stop
      made=$mover_made
    fi
    echo "$rate $made $figures"
  done
}

command_line_figures() {
  echo "Command line (Mureta.exe with options, its main window hidden):"
  # A Mureta that still runs would be handed the options instead.
  rulebench close
  [ "${MURETA_BENCH_SKIP_LATENCY:-0}" = 1 ] || { rulebench latency 60; rulebench freekey 60; }
  local mureta m0 m1 t0 t1 base quiet switching switches
  # The same program with an option that sets no rule, as the yardstick.
  rulebench idle-open "--free-key F8"
  mureta=$(wait_pid 'Mureta\.exe')
  sleep 1
  m0=$(cpu_ns "$mureta"); t0=$(now)
  sleep "$((seconds * 2))"
  m1=$(cpu_ns "$mureta"); t1=$(now)
  base=$(ns_per_s "$m0" "$m1" "$t0" "$t1")
  rulebench close
  rulebench idle-open
  mureta=$(wait_pid 'Mureta\.exe')
  sleep 1
  m0=$(cpu_ns "$mureta"); t0=$(now)
  sleep "$((seconds * 2))"
  m1=$(cpu_ns "$mureta"); t1=$(now)
  quiet=$(ns_per_s "$m0" "$m1" "$t0" "$t1")
  m0=$(cpu_ns "$mureta"); t0=$(now)
  switches=$(rulebench idle-switch "$((seconds * 2))" | tr -d '\r')
  m1=$(cpu_ns "$mureta"); t1=$(now)
  switching=$(ns_per_s "$m0" "$m1" "$t0" "$t1")
  # The goals follow whether events come; the bench times a look's calls on the idle windows.
  rulebench watch-figures "$base" "$quiet" "$switching" "$switches" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
  rulebench close
}

# CPU of Mureta.exe and of the wineserver while the front changes four times a second, ms/s each,
# for the Mureta that idle-open started.
switching_cpu() {
  local mureta srv m0 m1 s0 s1 t0 t1
  mureta=$(wait_pid 'Mureta\.exe')
  # The server looked up now: the one found at the start may have been one on its way out.
  srv=$(own_pids 'wineserver' | tail -n 1)
  # Past its start and its first read of rules.ini.
  sleep 2
  m0=$(cpu_ns "$mureta"); s0=$(cpu_ns "$srv"); t0=$(now)
  rulebench idle-switch "$((seconds * 2))" >/dev/null
  m1=$(cpu_ns "$mureta"); s1=$(cpu_ns "$srv"); t1=$(now)
  echo "$(ns_per_s "$m0" "$m1" "$t0" "$t1") $(ns_per_s "$s0" "$s1" "$t0" "$t1")"
}

# The saved rules, 1,000 of them in rules.ini: the watch's CPU beside no rule's and one rule's,
# measured one after the other in this run, the last rule's latency, the file's parse, and a
# save's pickup.
saved_rules_figures() {
  echo "Saved rules (rules.ini of 1,000 rules: titles, programs, some of them only when the window fills"
  echo "its monitor; none matches the windows in front):"
  rulebench close
  local none one many
  rulebench saved-remove
  rulebench idle-open --tray
  none=$(switching_cpu)
  rulebench close
  rulebench idle-open
  one=$(switching_cpu)
  rulebench close
  rulebench saved-write
  rulebench idle-open --tray
  many=$(switching_cpu)
  rulebench close
  rulebench saved-remove
  echo "Watching while the front changes between two other windows 4 times a second, $((seconds * 2)) s each,"
  echo "CPU of all threads from /proc/<pid>/task/*/schedstat (the wineserver also serves the switching bench):"
  echo "$none $one $many" | awk '{
    printf "  no rule (--tray, no rules.ini)  Mureta.exe %6.2f ms CPU/s, wineserver %6.2f ms/s\n", $1, $2
    printf "  one --title rule                Mureta.exe %6.2f ms CPU/s, wineserver %6.2f ms/s\n", $3, $4
    printf "  1,000 saved rules (--tray)      Mureta.exe %6.2f ms CPU/s, wineserver %6.2f ms/s  [goal <= 1 ms/s: %s]\n", $5, $6, $5 <= 1 ? "met" : "NOT MET" }'
  rulebench saved-latency 30
  rulebench parse 50
  rulebench saved-save 10
}

if [ "$only_command_line" = 1 ]; then
  command_line_figures
  echo
  saved_rules_figures
  exit 0
fi
if [ "$only_saved_rules" = 1 ]; then
  saved_rules_figures
  exit 0
fi

# Whether the system raises window events, as this process's own probe finds (WindowEventsCome());
# the lock's goals follow it.
events_here=$(bench events)
echo "Mureta lock benchmark: $(wine --version), $(nproc) cores ($(sed -n 's/^model name\s*: //p' /proc/cpuinfo | sed -n 1p)),"
echo "Xvfb $DISPLAY with a Wine desktop, target: a 640x480 window of another process, options all off."
echo "Load: $(uptime | sed 's/^.*load average/load average/')"
echo "Window events (the bench host's probe, WindowEventsCome()): $events_here"
echo "Goals: rule latency p95 <= 20 ms where window events come; lock CPU (Mureta.exe + wineserver) <= 2.5 x"
echo "bare Sleep(1) loop without events (Wine 8), <= 1.3 x with them (Wine 10); passes >= 90 % of the bare"
echo "loop's; re-confinement p95 <= 2 ms; a moved target confined to its new client area p95 <= 10 ms."
echo "The quiet way (asleep until told), where window events come: <= 5 wakes/s and <= 0.3 ms CPU/s (lock +"
echo "wineserver, above the idle desktop) while still; at 500 and 2,000 moves/s no more CPU than the passes;"
echo "after a dropped confinement with the cursor put outside, one spell outside, p99 < 0.5 ms."
echo
# Each way of waiting between passes, the worker in the bench host: the one this system picks
# (Sleep(1) under Wine) and the two that Windows uses, forced.
echo "How a lock's pass waits here (PassWaitHere()): $(bench way)"
echo
for way in sleep period timer quiet; do
  server=$(own_pids 'wineserver' | tail -n 1)
  bench inproc "$seconds" "$releases" "$server" "$xvfb" "$way"
  echo
done
# Today's pass and the quiet way side by side: wakes and CPU with the mouse still and moving, and
# what a dropped confinement lets out, with Wine's X pointer grab as it is by default.
# A session of its own for the figures with the mouse moving: under Wine 8 a clip set from a thread
# that never handles its queue (the passes above) can keep the X moves from Wine's input afterwards.
wine_session_restart
server=$(own_pids 'wineserver' | tail -n 1)
bench wakes "$seconds" "$server" "$xvfb"
echo
grab_default="Wine's default: it lets go of its grab on another program's ClipCursor(NULL), which raises a WM_INPUT that Windows would not"
grab_off="off (GrabPointer=N), as on Windows: another program's ClipCursor(NULL) raises no WM_INPUT"
bench escapes "$drops" "$grab_default"
echo
cat <<'NOTES'
What cannot be measured here: Windows' own timer. Under Wine Sleep(1) sleeps about 1 ms whatever
the process asks, timeBeginPeriod changes nothing and SetProcessInformation(ProcessPowerThrottling)
fails (Wine 8), so the timer-period and timer rows above show only what those ways cost under
Wine (each wait on a timer object is a round trip to the wineserver), not how they pace the pass on
Windows. There a process that asks for nothing sleeps in whole ticks of 15.6 ms (Windows 10 2004
and later), and a minimised one is held to that even when it asked (Windows 11). The program is
right there by construction, not by a figure: its pass waits on a high-resolution timer due 1 ms
after each pass (which does not change the system's timer), or, where that timer cannot be made,
at a 1 ms timer period held for the lock's duration, with the throttling opt-out for the same
span; the tests check through the imports that each is asked when a lock starts and given back
however it ends, and that under Wine the program asks for none of them.

NOTES
if [ "$analyse" = 1 ]; then
  bench calls "$server" "$xvfb"
  echo
fi

# The real program, locked through its own page; CPU of all threads of whole Linux processes from
# /proc. Its debug output says what its own probe found ("Mureta: window events come" or
# "Mureta: no window events; polling"): Wine 8 prints it on its seh channel, others on debugstr.
# In a session of its own, as the moves above.
wine_session_restart
events_log=$(mktemp)
WINEDEBUG=-all,warn+seh,warn+debugstr bench open 2>"$events_log"
mureta=$(wait_pid 'Mureta\.exe')
server=$(own_pids 'wineserver' | tail -n 1)
idle=$(( seconds < 5 ? seconds : 5 ))
m0=$(cpu_ns "$mureta"); s0=$(cpu_ns "$server"); x0=$(cpu_ns "$xvfb"); t0=$(now)
sleep "$idle"
m1=$(cpu_ns "$mureta"); s1=$(cpu_ns "$server"); x1=$(cpu_ns "$xvfb"); t1=$(now)
idle_cpu=$(ns_per_s "$m0" "$m1" "$t0" "$t1")
idle_server=$(ns_per_s "$s0" "$s1" "$t0" "$t1")
idle_xvfb=$(ns_per_s "$x0" "$x1" "$t0" "$t1")
# The yardstick of the figures with the mouse: the same desktop and mouse with the target in front
# and no lock.
bench front
unlocked=$(rate_windows "$mureta" "" "$server")
# The lock's worker is the thread that its start adds.
tasks_before=$(ls "/proc/$mureta/task")
bench lock
tasks_after=$(ls "/proc/$mureta/task")
new_tasks=$(comm -13 <(sort <<<"$tasks_before") <(sort <<<"$tasks_after") | tr '\n' ' ')
mureta_events="not seen"
for _ in $(seq 1 50); do
  if grep -q 'Mureta: window events come' "$events_log"; then mureta_events="come"; break; fi
  if grep -q 'Mureta: no window events' "$events_log"; then mureta_events="do not come"; break; fi
  sleep 0.1
done
mureta_way=$(sed -n "s/.*Mureta: the lock's pass waits \(with\|on\) \([^\"\\]*\).*/\1 \2/p" "$events_log" | sed -n 1p)
# What wakes its lock, as it says: the quiet way's own lines, else (no such line) the passes.
if grep -q 'Mureta: the lock sleeps until' "$events_log"; then
  mureta_wake="quiet (\"the lock sleeps until the mouse, a window event or its stop wakes it\")"
  mureta_quiet=1
elif grep -q 'Mureta: the lock cannot hear all it needs' "$events_log"; then
  mureta_wake="passes (\"the lock cannot hear all it needs; it makes passes\")"
  mureta_quiet=0
else
  mureta_wake="passes (no line of the quiet way; its pass waits ${mureta_way:-as not seen})"
  mureta_quiet=0
fi
rm -f "$events_log"
# The goal by what the program itself decided; by the bench host's probe where that was not seen.
case "$mureta_events" in
  come) events=1 ;;
  "do not come") events=0 ;;
  *) [ "$events_here" = come ] && events=1 || events=0 ;;
esac

out=$(mktemp)
(cd "$build/tests" && wine ./sleeploop.exe "$((seconds + 2))" >"$out") &
loop_job=$!
loop=$(wait_pid 'sleeploop\.exe')
sleep 0.5
m0=$(cpu_ns "$mureta"); l0=$(cpu_ns "$loop"); s0=$(cpu_ns "$server"); x0=$(cpu_ns "$xvfb"); t0=$(now)
sleep "$seconds"
m1=$(cpu_ns "$mureta"); l1=$(cpu_ns "$loop"); s1=$(cpu_ns "$server"); x1=$(cpu_ns "$xvfb"); t1=$(now)
wait "$loop_job"
state=$(bench check || true)
lock_cpu=$(ns_per_s "$m0" "$m1" "$t0" "$t1")
server_cpu=$(ns_per_s "$s0" "$s1" "$t0" "$t1")
bare_cpu=$(ns_per_s "$l0" "$l1" "$t0" "$t1")
echo "Whole processes: Mureta.exe locked through its page (Start), beside sleeploop.exe, a process with a"
echo "bare Sleep(1) loop; $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s; CPU of all threads from /proc/<pid>/task/*/schedstat"
echo "  window events, as Mureta.exe's own probe found (its debug output): $mureta_events"
echo "  its pass waits (its debug output): ${mureta_way:-not seen}"
[ "$mureta_events" = "$events_here" ] || echo "  (the bench host's probe found: $events_here)"
echo "  target after the window: $state"
printf "  %-24s %12s %9s\n" "" "CPU ms/s" "passes/s"
printf "  %-24s %12s %9s\n" "Mureta.exe, no lock yet" "$idle_cpu" "n/a"
printf "  %-24s %12s %9s\n" "Mureta.exe, locked" "$lock_cpu" "n/a"
printf "  %-24s %12s %9s\n" "wineserver meanwhile" "$server_cpu" ""
printf "  %-24s %12s %9s\n" "sleeploop.exe" "$bare_cpu" "$(cat "$out")"
awk -v a="$lock_cpu" -v s="$server_cpu" -v b="$bare_cpu" -v e="$events" 'BEGIN {
  g = e ? 1.3 : 2.5; w = a + s; r = b > 0 ? w / b : 0
  printf "  (Mureta + wineserver)/sleeploop %5.2f, the wineserver %.0f %% of it   [goal CPU <= %.1f %s: %s]\n",
    r, (w > 0 ? s / w * 100 : 0), g, (e ? "with events" : "without events"), ((b > 0 && r <= g) ? "met" : "NOT MET")
  printf "  Mureta alone/sleeploop          %5.2f\n", (b > 0 ? a / b : 0) }'
echo "  (the wineserver also serves the desktop; before the lock it used $idle_server ms/s)"
echo "  outside the processes meanwhile: Xvfb $(ns_per_s "$x0" "$x1" "$t0" "$t1") ms/s (before the lock: $idle_xvfb)"
echo "  passes: the program's are not seen from outside; the in-process worker above runs its path"

# The real program's own way with the mouse still and moving, against the same desktop and mouse
# before its lock. Its worker among the threads the lock's start added: where there are more, the
# one that wakes most.
worker_tid=
best=-1
for tid in $new_tasks; do
  w0=$(task_wakes "$mureta" "$tid")
  sleep 0.5
  w1=$(task_wakes "$mureta" "$tid")
  if [ "$w0" -ge 0 ] && [ "$w1" -ge 0 ] && [ $((w1 - w0)) -gt "$best" ]; then best=$((w1 - w0)); worker_tid=$tid; fi
done
locked=$(rate_windows "$mureta" "$worker_tid" "$server")
echo "Still and moving: Mureta.exe locked through its page, its way as it picked it: $mureta_wake."
echo "  Its worker: Linux thread ${worker_tid:-not found} (threads the lock's start added: ${new_tasks:-none}). $seconds s a window,"
echo "  the mouse as above (XTest, 1 px right and left in turn); the yardstick: the same before the lock, the target"
echo "  in front. CPU ms/s from schedstat; wakes: the worker's voluntary context switches a second."
paste -d ' ' <(echo "$unlocked") <(echo "$locked") | awk -v events="$events" -v quiet="$mureta_quiet" '
  function rise(a, b) { return (a == "n/a" || b == "n/a") ? "n/a" : sprintf("%.3f", a - b) }
  function above(a, b) { return a > b ? a - b : 0 }
  function name(r) { return r == 0 ? "still" : (r == 2000 ? "2,000 moves/s" : r " moves/s") }
  BEGIN {
    printf "  %-14s %8s | %-26s | %-50s\n", "", "", "no lock", "locked"
    printf "  %-14s %8s | %8s %8s %8s | %8s %8s %8s %8s %8s %7s\n", "mouse", "moves/s", "Mureta", "server", "Xvfb",
      "wakes/s", "worker", "Mureta+", "server+", "lock", "Xvfb+"
  }
  {
    # unlocked: rate made process worker server xvfb wakes; locked: the same.
    lock = above($10, $3) + above($12, $5)
    printf "  %-14s %8s | %8.3f %8.3f %8.2f | %8s %8s %8s %8s %8.3f %7s\n", name($1), ($1 == 0 ? 0 : $9), $3, $5, $6,
      $14, $11, rise($10, $3), rise($12, $5), lock, rise($13, $6)
    if ($1 == 0) { still_wakes = $14; still_lock = lock }
  }
  END {
    print "  (Mureta+, server+, Xvfb+: their rise over no lock at the same rate; lock: Mureta+ + server+, a fall counted as none)"
    judged = (events == 1 && quiet == 1)
    why = events == 1 ? "not judged, it makes passes" : "not judged, no window events here"
    printf "  Mureta.exe, still: %s wakes/s of its worker   [goal <= 5 for the quiet way where window events come: %s]\n",
      still_wakes, judged ? ((still_wakes != "n/a" && still_wakes <= 5) ? "met" : "NOT MET") : why
    printf "  Mureta.exe, still: Mureta + wineserver above the idle desktop %.3f ms CPU/s   [goal <= 0.3 for the quiet way\n", still_lock
    printf "  where window events come: %s]\n", judged ? (still_lock <= 0.3 ? "met" : "NOT MET") : why
    print "  (with the mouse moving, the ways side by side: the bench host'"'"'s table above)"
  }'
echo "  releases by another process against Mureta's lock:"
bench release "$releases"
echo "  moves of the target by another process against Mureta's lock:"
bench move "$releases"
rm -f "$out"
echo
mureta_kind=passes
[ "$mureta_quiet" = 1 ] && mureta_kind=quiet
bench escapes "$drops" "$grab_default" Mureta.exe "$mureta_kind"
echo

# The escapes again with Wine's X pointer grab off, which Wine reads as each process starts: it
# then neither lets go of a grab on another program's ClipCursor(NULL) nor raises a WM_INPUT for
# that, as Windows raises none. Every process of the session starts anew, and again after.
x11_key='HKCU\Software\Wine\X11 Driver'
wine reg add "$x11_key" /v GrabPointer /t REG_SZ /d N /f >/dev/null 2>&1
wine_session_restart
server=$(own_pids 'wineserver' | tail -n 1)
bench escapes "$drops" "$grab_off"
echo
bench open
bench lock
bench escapes "$drops" "$grab_off" Mureta.exe "$mureta_kind"
wine reg delete "$x11_key" /v GrabPointer /f >/dev/null 2>&1
wine_session_restart
rm -rf "$mover_dir"
[ "$only_lock" = 1 ] && exit 0
echo
command_line_figures
echo
saved_rules_figures
