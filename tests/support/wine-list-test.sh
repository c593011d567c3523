#!/usr/bin/env bash
# The wrapper's discovery path (scripts/wine-run.sh with --gtest_list_tests), on a probe program:
#  - a list from a program that ends passes through whole, with the program's status;
#  - a program that wrote its whole list and stays in its exit is shown (its threads, the wrapper's
#    reason) and ended after the grace, and its list counts;
#  - a program that never writes its list is ended at the listing limit, before ctest's, with its
#    threads shown, and the run fails.
#   wine-list-test.sh <listprobe.exe>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

export MURETA_VIRTUAL=1
unset MURETA_PREFIX DISPLAY
# shellcheck source=scripts/wine-session.sh
. "$root/scripts/wine-session.sh"
wine_session_start
trap wine_session_stop EXIT
work=$(mktemp -d "${TMPDIR:-/tmp}/mureta-list-test.XXXXXX")
trap 'wine_session_stop; rm -rf "$work"' EXIT

# The probe's cases as GoogleTest lists them: two plain ones and 40 of a parameter.
whole_list() {
  tr -d '\r' <"$1" >"$1.lines"
  set -- "$1.lines"
  grep -qx 'ListProbe\.' "$1" && grep -qx '  First' "$1" && grep -qx '  Second' "$1" &&
    grep -qx 'Numbers/ListProbeCases\.' "$1" && grep -q '^  Each/39  # GetParam() = 39$' "$1" &&
    [ "$(grep -c '^  Each/' "$1")" = 40 ]
}

# name, MURETA_PROBE_LINGER, the status expected (0 or "fail"), a text the wrapper must say
# (or "" for nothing at all)
cases=(
  "ends|""|0|"
  "stays in its exit|after|0|the program wrote its whole list and had not ended 2 s later"
  "never lists|before|fail|the program had not written its list after 6 s"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name linger want said <<<"$row"
  rc=0
  MURETA_PROBE_LINGER=$linger MURETA_LIST_GRACE=2 MURETA_LIST_LIMIT=6 \
    "$root/scripts/wine-run.sh" "$program" --gtest_list_tests >"$work/out" 2>"$work/err" || rc=$?
  case "$want" in
    0) [ "$rc" = 0 ] || fail "$name: the wrapper ended with $rc: $(cat "$work/err")"
       whole_list "$work/out" || fail "$name: the list did not come through whole: $(cat "$work/out")" ;;
    fail) [ "$rc" != 0 ] || fail "$name: the wrapper ended with 0" ;;
  esac
  if [ -z "$said" ]; then
    if grep -q '^wine-run:' "$work/err"; then fail "$name: the wrapper spoke: $(cat "$work/err")"; fi
  else
    grep -qF "wine-run: $said" "$work/err" || fail "$name: the wrapper did not say '$said': $(cat "$work/err")"
    grep -q '^  thread [0-9]*: .*, waits in ' "$work/err" || fail "$name: no thread was shown: $(cat "$work/err")"
  fi
  # Whatever the wrapper ended is gone.
  for p in $(pgrep -f 'listprobe' || true); do
    if grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$p/environ" 2>/dev/null; then
      fail "$name: the probe still runs as $p"
      kill -KILL "$p" 2>/dev/null || true
    fi
  done
done

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "wine list: a whole list counts, a probe staying in its exit is shown and ended, one that never lists fails"
