#!/usr/bin/env bash
# The layout that Wine's starts get in the test and run scripts (scripts/wine-layout.sh), and
# what the test wrapper (scripts/wine-run.sh) says when a start fails the way that layout avoids:
#  - a script that calls wine_fixed_layout, started with address randomisation on, runs on with
#    it off and with its arguments as given;
#  - a Windows program started in such a session runs with it off too, with its heap clear of
#    the low space Wine reserves (0x7f000000-0x7fff0000) and Wine's shared user data at 0x7ffe0000;
#  - a start whose page at 0x7ffe0000 is already taken (here by a preloaded library, as the
#    heap takes it by chance) ends with status 1, and the wrapper names the cause;
#  - the wrapper ends with its program even when a process the program started holds the
#    program's output open.
#   wine-layout-test.sh <a Windows program that waits, such as testwin.exe>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/mureta-layout-test.XXXXXX")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
arch=$(uname -m)
no_randomize() { [ $((0x$1 & 0x0040000)) != 0 ]; }

# A script as the rig's scripts start, run from a shell with randomisation on.
cat >"$work/probe.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
. "$root/scripts/wine-layout.sh"
wine_fixed_layout "\$@"
printf '%s|' "\$@"
echo " \$(cat /proc/self/personality)"
EOF
chmod +x "$work/probe.sh"
if ! setarch "$arch" -R true 2>/dev/null; then
  echo "[  SKIPPED ] this system refuses setarch -R"
  rm -rf "$work"
  exit 0
fi
seen=$(env -u MURETA_FIXED_LAYOUT setarch "$arch" "$work/probe.sh" one 'two words' '')
case "$seen" in
  "one|two words|| "*) ;;
  *) fail "the probe's arguments came through as: $seen" ;;
esac
no_randomize "${seen##* }" || fail "the probe ran with randomisation on: personality ${seen##* }"

# The processes of this test's session whose command line matches: another run on the machine
# (a second checkout's tests, a chroot's) starts the same programs.
session_pgrep() {
  local p
  for p in $(pgrep -f "$1" || true); do
    grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$p/environ" 2>/dev/null && echo "$p"
  done
  return 0
}

# A Windows program of a session started the same way.
export MURETA_VIRTUAL=1
unset MURETA_PREFIX DISPLAY
# shellcheck source=scripts/wine-session.sh
. "$root/scripts/wine-session.sh"
wine_session_start
trap 'wine_session_stop; rm -rf "$work"' EXIT
# The session's own shell runs with randomisation on: the program gets the layout through the
# script that calls wine_fixed_layout, as ctest's wrapper does.
env -u MURETA_FIXED_LAYOUT setarch "$arch" "$root/scripts/wine-run.sh" "$program" "title=layout probe" &
runner=$!
pid=
for _ in $(seq 1 500); do
  # The Windows process among the wrapper's: the one with Wine's shared user data.
  for p in $(session_pgrep "layout probe"); do
    grep -q '\[heap\]' "/proc/$p/maps" 2>/dev/null && grep -q '^7ffe0000-' "/proc/$p/maps" 2>/dev/null && pid=$p
  done
  [ -z "$pid" ] || break
  sleep 0.02
done
if [ -z "$pid" ]; then
  fail "the probe program never came up with its heap and shared user data mapped"
else
  personality=$(cat "/proc/$pid/personality" 2>/dev/null) || fail "the probe program ended before it was looked at"
  no_randomize "${personality:-0}" || fail "the program ran with randomisation on: personality $personality"
  maps=$(cat "/proc/$pid/maps" 2>/dev/null) || true
  heap=$(sed -n 's/^\([0-9a-f]*\)-\([0-9a-f]*\) .*\[heap\]$/\1 \2/p' <<<"$maps")
  read -r start end <<<"$heap"
  if [ $((0x$start)) -lt $((0x7fff0000)) ] && [ $((0x$end)) -gt $((0x7f000000)) ]; then
    fail "the program's heap $start-$end lies in the low space Wine reserves"
  fi
  kill "$pid" 2>/dev/null || true
fi
wait "$runner" 2>/dev/null || true

# The fault itself, made on purpose: the page is held before Wine looks for it.
cat >"$work/holdpage.c" <<'EOF'
#include <sys/mman.h>
__attribute__((constructor)) static void hold(void) {
    mmap((void *)0x7ffe0000, 0x10000, PROT_READ | PROT_WRITE,
         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
}
EOF
clang -shared -fPIC -o "$work/holdpage.so" "$work/holdpage.c"
rc=0
said=$(LD_PRELOAD="$work/holdpage.so" "$root/scripts/wine-run.sh" "$program" "title=held page" 2>&1) || rc=$?
[ "$rc" = 1 ] || fail "a start with its page taken ended with $rc, not 1: $said"
case "$said" in
  *"found the page of its shared user data taken"*"failed to map the shared user data"*) ;;
  *) fail "the wrapper did not name the cause: $said" ;;
esac

# A process that the program starts and that outlives it keeps the program's output open: the
# wrapper still ends with the program, passing on what the program wrote.
said=$("$root/scripts/wine-run.sh" cmd /c "start /b ping -n 30 127.0.0.1 & echo the program ends" | cat)
case "$said" in
  *"the program ends"*) ;;
  *) fail "the program's output did not come through the wrapper: $said" ;;
esac
pings=$(session_pgrep "ping.*-n 30 127.0.0.1")
if [ -n "$pings" ]; then
  # shellcheck disable=SC2086 # one pid each
  kill $pings 2>/dev/null || true
else
  fail "the wrapper waited for the process the program started"
fi

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "wine layout: the scripts' starts run without randomisation, and a taken page is named"
