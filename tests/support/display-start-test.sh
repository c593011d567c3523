#!/usr/bin/env bash
# The virtual display start of scripts/run.sh and of the test rig (scripts/virtual-display.sh):
#   - a number that another server takes after the start looked at it (as one in another
#     container, or another run starting at the same moment) is passed over for the next one, and
#     the display it hands out is its own server's, not the other one: where the start learns
#     from Xvfb's SIGUSR1 that its server listens, and where SIGUSR1 comes ignored from the caller
#     and it must read the lock file;
#   - when no Xvfb can be started at all it fails with a message that says so, Xvfb's own words
#     included, and leaves DISPLAY unset.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/virtual-display.sh
. "$here/../../scripts/virtual-display.sh"
unset DISPLAY
real_xvfb=$(command -v Xvfb)
work=$(mktemp -d "${TMPDIR:-/tmp}/mureta-display-test.XXXXXX")
holder=
ignored_holder=
ignored_pid=
failures=0
cleanup() {
  set +e
  [ -z "${VIRTUAL_DISPLAY_PID:-}" ] || { kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null; wait "$VIRTUAL_DISPLAY_PID" 2>/dev/null; }
  if [ -n "$holder" ]; then
    # Not a child of this shell: it was started by the Xvfb that it beat.
    kill "$holder" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$holder" 2>/dev/null || break; sleep 0.1; done
  fi
  for pid in $ignored_holder $ignored_pid; do
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# An Xvfb on PATH that, the first time only, lets another real server take the number just before
# it starts the real Xvfb on it: fake_xvfb <folder> [look]. With look it starts the real one only
# once the start has made two passes of its checks (seen by a sleep on PATH) while the other
# server held the number and answered, so that the start cannot miss the time when both were up.
fake_xvfb() {
local dir=$1 real_sleep
real_sleep=$(command -v sleep)
mkdir "$dir/taken" "$dir/bin"
if [ "${2:-}" = look ]; then
  printf '#!/bin/sh\n[ ! -e "%s" ] || echo pass >>"%s"\nexec "%s" "$@"\n' \
    "$dir/taken/ready" "$dir/taken/passes" "$real_sleep" >"$dir/bin/sleep"
  chmod +x "$dir/bin/sleep"
fi
cat >"$dir/bin/Xvfb" <<EOF
#!/usr/bin/env bash
if mkdir "$dir/taken/once" 2>/dev/null; then
  echo "\$1" >"$dir/taken/number"
  "$real_xvfb" "\$1" -screen 0 640x480x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  holder=\$!
  echo \$holder >"$dir/taken/pid"
  # Up once its lock names it and it answers (SIGUSR1 comes ignored from the caller).
  for _ in \$(seq 1 200); do
    if [ "\$(tr -d ' ' <"/tmp/.X\${1#:}-lock" 2>/dev/null)" = "\$holder" ] && DISPLAY="\$1" xdpyinfo >/dev/null 2>&1; then
      echo ready >"$dir/taken/ready"
      break
    fi
    "$real_sleep" 0.05
  done
  if [ -e "$dir/bin/sleep" ]; then
    for _ in \$(seq 1 200); do
      [ "\$(wc -l 2>/dev/null <"$dir/taken/passes")" -ge 2 ] 2>/dev/null && break
      "$real_sleep" 0.05
    done
  fi
fi
exec "$real_xvfb" "\$@"
EOF
chmod +x "$dir/bin/Xvfb"
}
fake_xvfb "$work"

echo "case: the first free number is taken just before the start"
if ! PATH="$work/bin:$PATH" virtual_display_start; then
  fail "no display started"
fi
holder=$(cat "$work/taken/pid" 2>/dev/null || true)
taken=$(cat "$work/taken/number" 2>/dev/null || true)
if [ ! -s "$work/taken/ready" ]; then
  fail "the other server could not hold $taken, so nothing was shown"
elif [ -n "${DISPLAY:-}" ]; then
  echo "  held $taken (Xvfb $holder), got $DISPLAY (Xvfb $VIRTUAL_DISPLAY_PID)"
  [ "$DISPLAY" != "$taken" ] || fail "handed out $taken, the display of the other server"
  kill -0 "$VIRTUAL_DISPLAY_PID" 2>/dev/null || fail "its Xvfb $VIRTUAL_DISPLAY_PID is not running"
  lock_pid=$(tr -d ' ' <"/tmp/.X${DISPLAY#:}-lock" 2>/dev/null || true)
  [ "$lock_pid" = "$VIRTUAL_DISPLAY_PID" ] || fail "the lock of $DISPLAY names $lock_pid, not its own Xvfb $VIRTUAL_DISPLAY_PID"
  xdpyinfo >/dev/null 2>&1 || fail "$DISPLAY does not answer"
fi
[ -z "${VIRTUAL_DISPLAY_PID:-}" ] || { kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true; wait "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true; }
VIRTUAL_DISPLAY_PID=
unset DISPLAY

echo "case: the same, with SIGUSR1 ignored by the caller"
mkdir "$work/ignored"
fake_xvfb "$work/ignored" look
# A shell started with SIGUSR1 ignored cannot catch it; the start then reads the lock file.
cat >"$work/ignored/start.sh" <<'EOF'
[ "$(trap -p USR1)" = "trap -- '' SIGUSR1" ] || { echo "SIGUSR1 is not ignored here" >&2; exit 3; }
. "$1"
unset DISPLAY
PATH="$2:$PATH" virtual_display_start || exit 2
echo "$DISPLAY $VIRTUAL_DISPLAY_PID" >"$3"
EOF
status=0
(trap '' USR1; exec bash "$work/ignored/start.sh" "$here/../../scripts/virtual-display.sh" "$work/ignored/bin" \
   "$work/ignored/got") || status=$?
ignored_holder=$(cat "$work/ignored/taken/pid" 2>/dev/null || true)
taken=$(cat "$work/ignored/taken/number" 2>/dev/null || true)
read -r got ignored_pid <"$work/ignored/got" 2>/dev/null || true
if [ "$status" != 0 ]; then
  fail "the start with SIGUSR1 ignored returned $status"
elif [ ! -s "$work/ignored/taken/ready" ]; then
  fail "the other server could not hold $taken, so nothing was shown"
else
  echo "  held $taken (Xvfb $ignored_holder), got $got (Xvfb $ignored_pid)"
  [ "$got" != "$taken" ] || fail "handed out $taken, the display of the other server"
  kill -0 "$ignored_pid" 2>/dev/null || fail "its Xvfb $ignored_pid is not running"
  lock_pid=$(tr -d ' ' <"/tmp/.X${got#:}-lock" 2>/dev/null || true)
  [ "$lock_pid" = "$ignored_pid" ] || fail "the lock of $got names $lock_pid, not its own Xvfb $ignored_pid"
  DISPLAY=$got xdpyinfo >/dev/null 2>&1 || fail "$got does not answer"
fi

echo "case: no Xvfb can be started"
mkdir "$work/broken"
printf '#!/bin/sh\necho "Fatal server error: cannot start here" >&2\nexit 1\n' >"$work/broken/Xvfb"
chmod +x "$work/broken/Xvfb"
status=0
PATH="$work/broken:$PATH" virtual_display_start 2>"$work/message" || status=$?
sed 's/^/  /' "$work/message"
[ "$status" = 1 ] || fail "returned $status, not 1"
[ -z "${DISPLAY:-}" ] || fail "DISPLAY was set to $DISPLAY"
grep -q '^error: no virtual display could be started' "$work/message" || fail "no clear message"
grep -q 'cannot start here' "$work/message" || fail "Xvfb's own words are not in the message"

[ "$failures" = 0 ] || exit 1
echo "passed"
