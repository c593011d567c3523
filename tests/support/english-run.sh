#!/usr/bin/env bash
# Runs test executables in a Wine session of their own whose display language is US English
# (C.UTF-8, which every system has and Wine takes as US English): its own prefix, wineserver and
# virtual display. MURETA_EXPECT_ENGLISH tells the tests that they should see the English texts.
# One after the other, each to its end; fails when any of them failed.
#   english-run.sh <test executable> [arguments...] [then <test executable> [arguments...]]...
set -euo pipefail
# Wine's starts in a layout where its loader's heap cannot take Wine's fixed page.
# shellcheck source=scripts/wine-layout.sh
. "$(dirname "$0")/../../scripts/wine-layout.sh"
wine_fixed_layout "$@"
here=$(cd "$(dirname "$0")" && pwd)
unset MURETA_PREFIX DISPLAY
export MURETA_LANG=${MURETA_LANG:-C.UTF-8} MURETA_EXPECT_ENGLISH=1 MURETA_VIRTUAL=1
# shellcheck source=scripts/wine-session.sh
. "$here/../../scripts/wine-session.sh"
wine_session_start
trap 'wine_session_stop' EXIT
wine_each "$@"
