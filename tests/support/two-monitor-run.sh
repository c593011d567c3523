#!/usr/bin/env bash
# Runs Windows executables under Wine on a virtual display that Wine sees as several monitors
# (see two-monitor-session.sh; MURETA_MONITORS sets the layout), in a prefix of their own.
#   two-monitor-run.sh <executable> [arguments...] [then <executable> [arguments...]]...
set -euo pipefail
# Wine's starts in a layout where its loader's heap cannot take Wine's fixed page.
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/../../scripts/wine-layout.sh"
wine_fixed_layout "$@"
here=$(cd "$(dirname "$0")" && pwd)
unset MURETA_PREFIX
# shellcheck source=tests/support/two-monitor-session.sh
. "$here/two-monitor-session.sh"
trap two_monitor_session_stop EXIT
two_monitor_session_start
wine_each "$@"
