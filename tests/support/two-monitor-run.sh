#!/usr/bin/env bash
# Runs Windows executables under Wine on a virtual display that Wine sees as several monitors
# (see two-monitor-session.sh; MURETA_MONITORS sets the layout), in a prefix of their own.
#   two-monitor-run.sh <executable> [arguments...] [then <executable> [arguments...]]...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
unset MURETA_PREFIX
# shellcheck source=tests/support/two-monitor-session.sh
. "$here/two-monitor-session.sh"
trap two_monitor_session_stop EXIT
two_monitor_session_start
status=0
command=()
run() {
  [ ${#command[@]} -gt 0 ] || return 0
  wine "${command[@]}" || status=1
  command=()
}
for argument in "$@"; do
  if [ "$argument" = "then" ]; then run; else command+=("$argument"); fi
done
run
exit "$status"
