#!/usr/bin/env bash
# Runs test executables in a Wine session of their own (prefix, wineserver, virtual display) in
# which file modes hold: root reads and writes any file, so as root every process of the session
# runs without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH. The wineserver opens files for its
# clients, so it must be one of them. A file made unreadable with chmod then refuses the program
# as it would refuse a user, and a read-only file refuses a write as Windows does.
#   file-modes-run.sh <test executable> [arguments...] [then <test executable> [arguments...]]...
set -euo pipefail
# Wine's starts in a layout where its loader's heap cannot take Wine's fixed page.
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/../../scripts/wine-layout.sh"
wine_fixed_layout "$@"
if [ "$(id -u)" = 0 ] && [ "${MURETA_FILE_MODES:-0}" != 1 ]; then
  # Dropped from the bounding set, the two are gone from every program root starts from here on.
  exec env MURETA_FILE_MODES=1 setpriv --bounding-set=-dac_override,-dac_read_search -- "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
unset MURETA_PREFIX DISPLAY
export MURETA_VIRTUAL=1
# shellcheck source=scripts/wine-session.sh
. "$here/../../scripts/wine-session.sh"
wine_session_start
trap wine_session_stop EXIT
wine_each "$@"
